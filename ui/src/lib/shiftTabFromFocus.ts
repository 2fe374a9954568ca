// A mouse press inside the text of a focusable element that is no text field (the message line,
// the game's output) leaves a caret there, and the desktop shell's web view then starts Shift+Tab
// from the element after that caret: the control it finds before that point is the focused element
// itself, so the focus never moves back. Focused afresh, the element is the starting point again.

function editable(element: Element): boolean {
  return element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement || (element as HTMLElement).isContentEditable;
}

/** From now on, Shift+Tab moves back from a focused element that holds a caret. Answers the function that stops it. */
export function installShiftTabFromFocus(root: Document = document): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    // WebKitGTK names Shift+Tab's key (ISO_Left_Tab) "Unidentified"; its code is still "Tab".
    if ((event.key !== "Tab" && event.code !== "Tab") || !event.shiftKey) return;
    const element = root.activeElement;
    const selection = root.getSelection();
    if (!(element instanceof HTMLElement) || element === root.body || editable(element) || !selection?.anchorNode) return;
    if (selection.anchorNode === element || !element.contains(selection.anchorNode)) return;
    selection.removeAllRanges();
    element.blur();
    element.focus({ preventScroll: true });
  };
  root.addEventListener("keydown", onKeyDown, true);
  return () => root.removeEventListener("keydown", onKeyDown, true);
}
