// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { FakeShell, installFakeShell, Rejection } from "../testing/fakeShell";
import { installExternalLinkInterceptor } from "./linkInterceptor";

let uninstall: () => void = () => undefined;

afterEach(() => {
  uninstall();
  document.body.innerHTML = "";
  installFakeShell(undefined);
});

// Clicks the element with the id and answers whether the web view's default action was kept.
function click(id: string): boolean {
  const event = new MouseEvent("click", { bubbles: true, cancelable: true });
  return document.getElementById(id)!.dispatchEvent(event);
}

describe("external link interceptor", () => {
  it.each<[string, string | null]>([
    // markup (the element clicked has id "x"), the address handed over or null when left alone
    ['<a href="https://t.me/velk" target="_blank"><svg><path id="x"/></svg></a>', "https://t.me/velk"],
    ['<a href="https://zorvek.example/oferta" target="_blank"><span><b id="x">док</b></span></a>', "https://zorvek.example/oferta"],
    ['<a id="x" href="http://example.test/" target="_blank">http</a>', null],
    ['<a id="x" href="https://example.test/">same window</a>', null],
    ['<a id="x" href="/local" target="_blank">relative</a>', null],
    ['<button id="x">no link</button>', null],
  ])("%s", (markup, url) => {
    const shell = new FakeShell("main");
    installFakeShell(shell);
    uninstall = installExternalLinkInterceptor(document);
    document.body.innerHTML = markup;
    const keptDefault = click("x");
    expect(keptDefault).toBe(url === null);
    expect(shell.callsOf("open_external_url")).toEqual(url === null ? [] : [{ url }]);
  });

  it("ignores a failed hand-over", async () => {
    const shell = new FakeShell("main");
    shell.on("open_external_url", () => new Rejection("Разрешены только ссылки HTTPS"));
    installFakeShell(shell);
    uninstall = installExternalLinkInterceptor(document);
    document.body.innerHTML = '<a id="x" href="https://t.me/velk" target="_blank">t</a>';
    expect(click("x")).toBe(false);
    await Promise.resolve();
    expect(shell.callsOf("open_external_url")).toHaveLength(1);
  });

  it("does nothing outside the desktop shell", () => {
    installFakeShell(undefined);
    uninstall = installExternalLinkInterceptor(document);
    document.body.innerHTML = '<a id="x" href="https://t.me/velk" target="_blank">t</a>';
    expect(click("x")).toBe(true);
  });
});
