import { invoke, isDesktopShell } from "../lib/bridge";

// Links that open a new window go to the system browser instead of a window of the launcher's
// web view. Only https addresses are handed over; the back end checks them again.
function onDocumentClick(event: MouseEvent): void {
  if (event.defaultPrevented) return;
  const start = event.target instanceof Element ? event.target : null;
  const link = start?.closest<HTMLAnchorElement>('a[target="_blank"]');
  if (!link) return;
  const address = link.href;
  if (!address.startsWith("https://")) return;
  event.preventDefault();
  invoke("open_external_url", { url: address }).catch(() => undefined);
}

let installed: Document | null = null;

/** Installs the document-wide interceptor once; outside the desktop shell it does nothing. */
export function installExternalLinkInterceptor(target: Document = document): () => void {
  if (!isDesktopShell() || installed === target) return () => undefined;
  target.addEventListener("click", onDocumentClick);
  installed = target;
  return () => {
    target.removeEventListener("click", onDocumentClick);
    if (installed === target) installed = null;
  };
}
