// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountUser } from "../lib/apiTypes";

const fake = vi.hoisted(() => {
  const state = { failConstruction: false, viewers: [] as Array<InstanceType<typeof FakeViewer>> };
  class FakeViewer {
    autoRotate = true;
    playerObject = { rotation: { y: 0 } };
    skins: Array<[string, unknown]> = [];
    capes: Array<string | null> = [];
    disposed = false;
    constructor(readonly options: { canvas: HTMLCanvasElement; width: number; height: number; zoom: number }) {
      if (state.failConstruction) throw new Error("no WebGL");
      state.viewers.push(this);
    }
    loadSkin(url: string, options: unknown) {
      this.skins.push([url, options]);
      return Promise.resolve();
    }
    loadCape(url: string | null) {
      this.capes.push(url);
      return url === "https://cdn/broken.png" ? Promise.reject(new Error("404")) : Promise.resolve();
    }
    dispose() {
      this.disposed = true;
    }
  }
  return { state, FakeViewer };
});
const viewers = fake.state.viewers;

vi.mock("skinview3d", () => ({ SkinViewer: fake.FakeViewer }));

import { defaultSkinUrl } from "../theme/pictures";
import { SkinPreview } from "./SkinPreview";

const user = (changes: Partial<AccountUser> = {}): AccountUser => ({
  username: "steve", email: "s@example.org", balance: 0, twoFactorEnabled: false, hdSkinEnabled: false, ...changes,
});

beforeEach(() => {
  viewers.length = 0;
  fake.state.failConstruction = false;
});
afterEach(cleanup);

describe("SkinPreview", () => {
  it.each([
    { compact: false, width: 285, height: 350, zoom: 0.93 },
    { compact: true, width: 160, height: 212, zoom: 0.86 },
  ])("draws at $width × $height with zoom $zoom", ({ compact, width, height, zoom }) => {
    render(<SkinPreview user={user()} compact={compact} />);
    const canvas = screen.getByRole("img", { name: "Персонаж steve" }) as HTMLCanvasElement;
    const viewer = viewers[0]!;
    expect(viewer.options).toMatchObject({ canvas, width, height, zoom });
    expect(viewer.autoRotate).toBe(false);
    expect(viewer.playerObject.rotation.y).toBe(0.35);
  });

  it("uses the built-in skin and no cape for a player without either", () => {
    render(<SkinPreview user={user()} />);
    expect(viewers[0]!.skins).toEqual([[defaultSkinUrl, { model: "default" }]]);
    expect(defaultSkinUrl.startsWith("data:image/png;base64,")).toBe(true);
    expect(viewers[0]!.capes).toEqual([]);
  });

  it("rebuilds for a new skin or model, releases the old viewer, and drops a cape that fails", async () => {
    const { rerender, unmount } = render(<SkinPreview user={user({ skinUrl: "https://cdn/a.png", capeUrl: "https://cdn/broken.png" })} />);
    expect(viewers[0]!.skins).toEqual([["https://cdn/a.png", { model: "default" }]]);
    await vi.waitFor(() => expect(viewers[0]!.capes).toEqual(["https://cdn/broken.png", null]), { timeout: 5000 });
    rerender(<SkinPreview user={user({ skinUrl: "https://cdn/a.png", skinModel: "slim", capeUrl: "https://cdn/broken.png" })} />);
    expect(viewers).toHaveLength(2);
    expect(viewers[0]!.disposed).toBe(true);
    expect(viewers[1]!.skins).toEqual([["https://cdn/a.png", { model: "slim" }]]);
    unmount();
    expect(viewers[1]!.disposed).toBe(true);
  });

  it("leaves the canvas empty when no viewer can be made", () => {
    fake.state.failConstruction = true;
    render(<SkinPreview user={user()} />);
    expect(screen.getByRole("img", { name: "Персонаж steve" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
