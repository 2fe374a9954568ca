import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { installExternalLinkInterceptor } from "./app/linkInterceptor";
import { installFocusReveal } from "./lib/revealFocus";
import { installShiftTabFromFocus } from "./lib/shiftTabFromFocus";
import "./theme/theme.css";

installExternalLinkInterceptor();
installFocusReveal();
installShiftTabFromFocus();

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
