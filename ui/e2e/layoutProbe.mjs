// Layout faults of the page as it is drawn, measured in the browser with the boxes that the
// elements carrying text report. `findLayoutFaults` runs inside the page (page.evaluate), so it
// uses nothing from its module.
//
// A text element is one with a text node of its own (or a select, which shows its option). The
// checks, for every text element that is visible and not scrolled out of view:
//   - the window itself does not scroll;
//   - its text meets no other text nor a progress bar, no other element's box is drawn over it
//     (elements nested in each other excepted), and no two texts on one line run into each other
//     without a gap;
//   - its text stays inside the nearest box that is drawn around it (a background, a picture or a
//     border: a card, a panel, a pill, a button), and so does every picture;
//   - no box that hides overflow cuts its text, unless that box ends it with an ellipsis
//     (text-overflow on one line, line-clamp over several), and a text so ended has a tooltip
//     (a title on it or around it) holding the whole text;
//   - a text that holds a line break is drawn with its breaks (the page writes none of its own,
//     so such a text came from elsewhere: a server, the back end).
// Content that a scrolling box can bring into view is not cut. With `layer` (a selector), what
// lies behind that element (a panel over the page) is left out.

/** Answers the faults found, each a sentence naming the elements; an empty list when none. */
export function findLayoutFaults({ layer = null } = {}) {
  const faults = [];
  const slack = 1.5;
  const viewport = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };

  const describe = (element) => {
    const own = [...element.childNodes]
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.data)
      .join("")
      .replace(/\s+/g, " ")
      .trim();
    const picture = element.tagName === "IMG" ? (element.getAttribute("src") ?? "").slice(0, 40) : "";
    const text = own || element.textContent.replace(/\s+/g, " ").trim() || picture;
    const classes = typeof element.className === "string" && element.className ? `.${element.className.trim().split(/\s+/).join(".")}` : "";
    const parent = element.parentElement;
    const parentClasses =
      parent && typeof parent.className === "string" && parent.className ? `.${parent.className.trim().split(/\s+/)[0]} > ` : "";
    return `${parentClasses}${element.tagName.toLowerCase()}${classes} “${text.length > 40 ? `${text.slice(0, 40)}…` : text}”`;
  };
  const round = (r) => `(${Math.round(r.left)}, ${Math.round(r.top)}) ${Math.round(r.right - r.left)}×${Math.round(r.bottom - r.top)}`;
  const plain = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const intersect = (a, b) => ({
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  });
  const isEmpty = (r) => r.right - r.left <= 0.5 || r.bottom - r.top <= 0.5;

  // 1. The window itself does not scroll.
  for (const element of [document.documentElement, document.body, document.getElementById("root")]) {
    if (!element) continue;
    if (element.scrollHeight > element.clientHeight + 1 || element.scrollWidth > element.clientWidth + 1) {
      faults.push(`the page scrolls: ${element.tagName.toLowerCase()} holds ${element.scrollWidth}×${element.scrollHeight} in ${element.clientWidth}×${element.clientHeight}`);
    }
  }
  if (window.scrollX !== 0 || window.scrollY !== 0) faults.push(`the window is scrolled to ${window.scrollX}, ${window.scrollY}`);

  const makesContainingBlock = (style) =>
    style.transform !== "none" ||
    style.filter !== "none" ||
    (style.backdropFilter ?? "none") !== "none" ||
    style.perspective !== "none" ||
    /paint|layout|strict|content/.test(style.contain);

  // The ancestors whose overflow can hide the element, inner first, each with its padding box.
  const clipperCache = new Map();
  function clippers(element) {
    if (clipperCache.has(element)) return clipperCache.get(element);
    const found = [];
    const note = (box) => {
      const style = getComputedStyle(box);
      if (style.overflowX === "visible" && style.overflowY === "visible") return;
      const outer = box.getBoundingClientRect();
      const left = outer.left + box.clientLeft;
      const top = outer.top + box.clientTop;
      found.push({
        element: box,
        rect: { left, top, right: left + box.clientWidth, bottom: top + box.clientHeight },
        x: style.overflowX,
        y: style.overflowY,
        ellipsis: style.textOverflow === "ellipsis",
        clamp: !["none", ""].includes(style.webkitLineClamp ?? "none"),
      });
    };
    // An element hides its own overflow too (its text is its content).
    note(element);
    let current = element;
    while (current && current !== document.documentElement) {
      const position = getComputedStyle(current).position;
      let ancestor = current.parentElement;
      if (position === "absolute") {
        while (ancestor && getComputedStyle(ancestor).position === "static" && !makesContainingBlock(getComputedStyle(ancestor)))
          ancestor = ancestor.parentElement;
      } else if (position === "fixed") {
        while (ancestor && !makesContainingBlock(getComputedStyle(ancestor))) ancestor = ancestor.parentElement;
      }
      if (!ancestor || ancestor === document.documentElement || ancestor === document.body) break;
      note(ancestor);
      current = ancestor;
    }
    // The window hides what lies outside it: it must not scroll.
    found.push({ element: null, rect: viewport, x: "hidden", y: "hidden", ellipsis: false, clamp: false });
    clipperCache.set(element, found);
    return found;
  }
  const scrolls = (overflow) => overflow === "auto" || overflow === "scroll";
  const visiblePart = (rect, element) => clippers(element).reduce((r, c) => intersect(r, c.rect), plain(rect));

  const isBoxed = (style) =>
    style.backgroundImage !== "none" ||
    !/rgba\(0, 0, 0, 0\)|transparent/.test(style.backgroundColor) ||
    ["Top", "Right", "Bottom", "Left"].some((side) => parseFloat(style[`border${side}Width`]) > 0 && style[`border${side}Style`] !== "none");
  function container(element) {
    for (let e = element; e && e !== document.body && e.id !== "root"; e = e.parentElement) {
      if (isBoxed(getComputedStyle(e))) return e;
    }
    return null;
  }

  const layerElement = layer ? document.querySelector(layer) : null;
  const layerRect = layerElement ? layerElement.getBoundingClientRect() : null;
  const behindLayer = (element, rects) =>
    layerElement && !layerElement.contains(element) && rects.some((r) => !isEmpty(intersect(r, layerRect)));

  const shown = (element) => element.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  const ownTextRects = (element) => {
    const rects = [];
    for (const node of element.childNodes) {
      if (node.nodeType !== Node.TEXT_NODE || node.data.trim() === "") continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 0.5 && r.height > 0.5) rects.push(plain(r));
    }
    return rects;
  };

  // The elements to check.
  const items = [];
  for (const element of document.body.querySelectorAll("*")) {
    if (["SCRIPT", "STYLE", "OPTION", "NOSCRIPT", "TEMPLATE"].includes(element.tagName)) continue;
    const isSelect = element.tagName === "SELECT";
    const bar = element.getAttribute("role") === "progressbar";
    const texts = isSelect ? [plain(element.getBoundingClientRect())] : ownTextRects(element);
    if (texts.length === 0 && !bar) continue;
    if (!shown(element)) continue;
    const boxes = (element.getClientRects().length > 1 ? [...element.getClientRects()] : [element.getBoundingClientRect()])
      .map((r) => visiblePart(r, element))
      .filter((r) => !isEmpty(r));
    const visibleTexts = texts.map((r) => visiblePart(r, element)).filter((r) => !isEmpty(r));
    if (boxes.length === 0 || (!bar && visibleTexts.length === 0)) continue;
    if (behindLayer(element, boxes)) continue;
    items.push({ element, boxes, texts, visibleTexts, bar });
  }

  // 2. Texts that meet, a box drawn over a text or a bar, and texts on one line that run together.
  const overlap = (a, b) => {
    const r = intersect(a, b);
    return r.right - r.left > slack && r.bottom - r.top > slack ? r : null;
  };
  // Whether `upper`'s box is drawn over `lower`'s text (or bar) somewhere: the topmost element
  // in the middle of a shared area belongs to `upper`.
  const drawnOver = (upper, lower) =>
    (lower.bar ? lower.boxes : lower.visibleTexts).some((t) =>
      upper.boxes.some((box) => {
        const r = overlap(t, box);
        if (!r) return false;
        const top = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return Boolean(top) && upper.element.contains(top) && !lower.element.contains(top);
      }),
    );
  for (let i = 0; i < items.length; i++) {
    for (let j = i + 1; j < items.length; j++) {
      const a = items[i];
      const b = items[j];
      if (a.element.contains(b.element) || b.element.contains(a.element)) continue;
      if (a.bar && b.bar) continue;
      const aMarks = a.bar ? a.boxes : a.visibleTexts;
      const bMarks = b.bar ? b.boxes : b.visibleTexts;
      if (aMarks.some((ra) => bMarks.some((rb) => overlap(ra, rb)))) {
        faults.push(`${describe(a.element)} at ${round(a.boxes[0])} meets ${describe(b.element)} at ${round(b.boxes[0])}`);
        continue;
      }
      const over = drawnOver(a, b) ? [a, b] : drawnOver(b, a) ? [b, a] : null;
      if (over) {
        faults.push(`${describe(over[0].element)} at ${round(over[0].boxes[0])} covers ${describe(over[1].element)} at ${round(over[1].boxes[0])}`);
        continue;
      }
      if (a.bar || b.bar) continue;
      const runTogether = a.visibleTexts.some((ra) =>
        b.visibleTexts.some((rb) => {
          const shared = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
          const gap = Math.max(rb.left - ra.right, ra.left - rb.right);
          return shared > Math.min(ra.bottom - ra.top, rb.bottom - rb.top) / 2 && gap < 1.5;
        }),
      );
      if (runTogether) faults.push(`${describe(a.element)} runs into ${describe(b.element)} on one line`);
    }
  }

  // 3. Texts, and pictures too, stay inside the box drawn around them.
  const inside = (r, box) => r.left >= box.left - slack && r.right <= box.right + slack && r.top >= box.top - slack && r.bottom <= box.bottom + slack;
  const pictures = [...document.body.querySelectorAll("img")]
    .filter((img) => shown(img))
    .map((img) => ({ element: img, rects: [visiblePart(img.getBoundingClientRect(), img)].filter((r) => !isEmpty(r)) }))
    .filter((p) => p.rects.length > 0 && !behindLayer(p.element, p.rects));
  for (const { element, rects } of [...items.filter((i) => !i.bar).map((i) => ({ element: i.element, rects: i.visibleTexts })), ...pictures]) {
    const holder = container(element.tagName === "IMG" ? element.parentElement : element);
    if (!holder) continue;
    const box = holder.getBoundingClientRect();
    const out = rects.find((r) => !inside(r, box));
    if (out) faults.push(`${describe(element)} at ${round(out)} sticks out of ${describe(holder)} at ${round(box)}`);
  }

  const ownText = (element) =>
    [...element.childNodes]
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.data)
      .join("")
      .replace(/\s+/g, " ")
      .trim();
  const keepsBreaks = (style) =>
    style.whiteSpaceCollapse ? style.whiteSpaceCollapse !== "collapse" : /pre|break-spaces/.test(style.whiteSpace);

  for (const item of items) {
    if (item.bar) continue;
    const { element } = item;
    const chain = clippers(element);

    // 4. No box cuts the text without an ellipsis; a scrolling box only moves it out of view.
    const cut = new Set();
    let ellipsised = false;
    for (const r of item.texts) {
      for (const axis of ["x", "y"]) {
        const [low, high] = axis === "x" ? ["left", "right"] : ["top", "bottom"];
        for (const clipper of chain) {
          const beyond = r[low] < clipper.rect[low] - slack || r[high] > clipper.rect[high] + slack;
          if (!beyond) continue;
          if (scrolls(clipper[axis])) break;
          const ended = axis === "x" ? clipper.ellipsis : clipper.clamp;
          if (!ended) cut.add(`${axis === "x" ? "across" : "down"} by ${clipper.element ? describe(clipper.element) : "the window"}`);
          else ellipsised = true;
          break;
        }
      }
    }
    for (const how of cut) faults.push(`${describe(element)} is cut ${how} without an ellipsis`);
    const text = ownText(element);
    if (ellipsised && text !== "" && !element.closest("[title]")?.getAttribute("title").replace(/\s+/g, " ").includes(text)) {
      faults.push(`${describe(element)} ends in an ellipsis without a tooltip holding its text`);
    }

    // 5. The sender's line breaks are kept.
    const broken = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && /\S[^\S\n]*\n\s*\S/.test(n.data));
    if (broken && !keepsBreaks(getComputedStyle(element))) faults.push(`${describe(element)} runs its line breaks together`);
  }
  return faults;
}
