import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { installExternalLinkInterceptor } from "./app/linkInterceptor";
import { installFocusReveal } from "./lib/revealFocus";
import "./theme/theme.css";

installExternalLinkInterceptor();
installFocusReveal();

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
