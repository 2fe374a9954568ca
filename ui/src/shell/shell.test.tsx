// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { DRAG_REGION_ATTRIBUTE } from "../lib/bridge";
import { launcherBuildVersion } from "../lib/format";
import { FakeShell, installFakeShell, Rejection } from "../testing/fakeShell";
import { defaultSkinUrl } from "../theme/pictures";
import { AvatarHead, HEAD_FACES, skinTextureCss } from "./AvatarHead";
import { BrandMark } from "./BrandMark";
import { TitleBar } from "./TitleBar";

afterEach(() => {
  cleanup();
  installFakeShell(undefined);
});

describe("TitleBar", () => {
  it("marks every element but the buttons as a drag handle and shows the page's own version", () => {
    const { container } = render(<TitleBar title="VELK LAUNCHER — ЛОГИ ИГРЫ" />);
    const bar = container.querySelector(".titlebar")!;
    const marked = [...bar.querySelectorAll(`[${DRAG_REGION_ATTRIBUTE}]`)];
    expect(bar.hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(true);
    expect(marked.map((e) => e.className || e.tagName)).toEqual([
      "titlebar-brand",
      "titlebar-cube",
      "titlebar-wordmark",
      "SMALL",
    ]);
    expect(screen.getByAltText("VELK LAUNCHER — ЛОГИ ИГРЫ").className).toBe("titlebar-wordmark");
    expect(bar.querySelector("small")?.textContent).toBe(launcherBuildVersion);
    for (const button of bar.querySelectorAll("button")) {
      expect(button.hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(false);
    }
  });

  it("minimises and closes the page's own window, ignoring a failure", async () => {
    const shell = new FakeShell("main");
    shell.on("shell:window.close", () => new Rejection("refused"));
    installFakeShell(shell);
    render(<TitleBar />);
    expect(screen.getByAltText("ZORVEK LAUNCHER")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Свернуть" }));
    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    await Promise.resolve();
    expect(shell.calls.map((c) => c.command)).toEqual(["shell:window.minimize", "shell:window.close"]);
  });
});

describe("AvatarHead", () => {
  it("draws six faces in order with the table's texture positions", () => {
    const { container } = render(<AvatarHead user={{ username: "Steve", skinUrl: "https://cdn.test/s.png" }} />);
    expect(screen.getByRole("img", { name: "Скин Steve" }).className).toBe("avatar");
    const faces = [...container.querySelectorAll<HTMLElement>(".head-cube > .cube-face")];
    expect(faces.map((f) => f.className)).toEqual(HEAD_FACES.map((f) => `cube-face ${f.face}`));
    expect(faces.map((f) => [f.style.getPropertyValue("--face-x"), f.style.getPropertyValue("--face-y"), f.style.getPropertyValue("--hat-x")])).toEqual([
      ["14.2857%", "14.2857%", "71.4286%"],
      ["42.8571%", "14.2857%", "100%"],
      ["28.5714%", "14.2857%", "85.7143%"],
      ["0%", "14.2857%", "57.1429%"],
      ["14.2857%", "0%", "71.4286%"],
      ["28.5714%", "0%", "85.7143%"],
    ]);
    expect(faces[0]?.style.backgroundImage).toContain("https://cdn.test/s.png");
  });

  it.each<[string | null | undefined, string]>([
    [undefined, `url("${defaultSkinUrl}")`],
    [null, `url("${defaultSkinUrl}")`],
    ["", `url("${defaultSkinUrl}")`],
    ['https://cdn.test/a"b.png', 'url("https://cdn.test/a%22b.png")'],
    ['https://cdn.test/")x("', 'url("https://cdn.test/%22)x(%22")'],
  ])("turns skin %j into %s", (skinUrl, css) => {
    expect(skinTextureCss(skinUrl)).toBe(css);
  });
});

describe("BrandMark", () => {
  it.each([
    [false, "brand"],
    [true, "brand compact"],
  ])("compact %s has the classes %s", (compact, classes) => {
    const { container } = render(<BrandMark compact={compact} />);
    expect(container.firstElementChild?.className).toBe(classes);
    expect(screen.getByAltText("VELK")).toBeTruthy();
    expect(container.textContent).toBe("ZORVEK REVUVOLAUNCHER");
  });
});
