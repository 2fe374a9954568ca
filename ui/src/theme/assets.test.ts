// The pictures the page names by path must exist under those names at the sizes the layout draws.
import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const uiDir = fileURLToPath(new URL("../..", import.meta.url));
const assets = `${uiDir}public/assets/`;

/** Width and height from a PNG's IHDR or a WebP's VP8, VP8L or VP8X header. */
function pictureSize(bytes: Buffer): [number, number] {
  if (bytes.subarray(1, 4).toString("latin1") === "PNG") return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  if (bytes.subarray(8, 12).toString("latin1") !== "WEBP") throw new Error("neither PNG nor WebP");
  const chunk = bytes.subarray(12, 16).toString("latin1");
  if (chunk === "VP8X") return [bytes.readUIntLE(24, 3) + 1, bytes.readUIntLE(27, 3) + 1];
  if (chunk === "VP8 ") return [bytes.readUInt16LE(26) & 0x3fff, bytes.readUInt16LE(28) & 0x3fff];
  if (chunk === "VP8L") {
    const bits = bytes.readUInt32LE(21);
    return [(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1];
  }
  throw new Error(`unknown WebP chunk ${chunk}`);
}

describe("embedded pictures", () => {
  it.each([
    ["velk-logo-21kW388a.png", 512, 512],
    ["3b01551fb6957a727a6002877861dda08d6b6a80-BT7EdgiK.png", 96, 96],
    ["node-33-63-BfRRdguL.png", 148, 388],
    ["node-99-5542-vh7PzQhY.png", 156, 410],
    ["node-33-8-NeveaHo2.png", 679, 330],
    ["background-53-4632-BVSotmTy.webp", 1111, 720],
    ["background-54-5155-CLQNo6Hg.webp", 1111, 800],
    ["auth-city-exact-h0KeKTKx.webp", 464, 617],
    ["2fa3f306f2ba6376e7e07b3a60e9cb9937f42e1e-f-HRh9rU.png", 251, 269],
    ["6a8641c7ee94e00b39bf0f2507e0b7ff01fb96e2-BSNdGQWj.webp", 1100, 579],
    ["607147239c12ddcede3789c1fe082f4a4c075e88-RkUF5WOI.webp", 1100, 581],
    ["16de8de79c02d674ff0c69877432e5d2d7e0ccf5-DToze0bm.png", 522, 596],
    ["61d92b7f0302c794f94d41eb71f2c36098acca4e-AP5A07Ms.webp", 1100, 619],
    ["4a7121f0247c751a8083dfab5461af121264df5c-D_XmozTo.png", 130, 130],
    ["60992b3be3ae4e032d0eb03dfa4491664525d787-C7EJeWHP.png", 376, 376],
    ["character-exact-CzuejAvE.png", 255, 468],
  ])("%s is %i × %i", (name, width, height) => {
    expect(pictureSize(readFileSync(assets + name))).toEqual([width, height]);
  });

  it.each([
    ["node-16-135-Dk1sbCH2.svg", 236, 15],
    ["node-36-1952-ClRcrTTH.svg", 833, 346],
    ["hero-background-exact-CsxSptdH.svg", 679, 332],
    ["exact-33-24-CSmbzMW2.svg", 679, 332],
  ])("%s is drawn %i × %i", (name, width, height) => {
    const svg = readFileSync(assets + name, "utf8");
    expect(svg).toContain(`width="${width}" height="${height}"`);
  });

  it.each([
    ["src/theme/default-skin.png", 64, 64],
    ["src/theme/hero.webp", 1100, 476],
  ])("the built-in %s is %i × %i", (path, width, height) => {
    expect(pictureSize(readFileSync(uiDir + path))).toEqual([width, height]);
  });

  it("gives the built-in skin a palette, so the script stays small", () => {
    const png = readFileSync(`${uiDir}src/theme/default-skin.png`);
    expect(png[25]).toBe(3); // colour type 3: indexed
  });

  it("names only pictures that exist, in the stylesheet and in the screens", () => {
    const present = new Set(readdirSync(assets));
    const sources = [
      "src/theme/theme.css",
      "src/theme/pictures.ts",
      "src/payment/gateways.ts",
      "src/payment/PaymentOverlay.tsx",
    ].map((path) => readFileSync(uiDir + path, "utf8"));
    const named = sources.flatMap((text) => [...text.matchAll(/\/assets\/([^"')\s]+)/g)].map((m) => m[1]!));
    expect(named.length).toBeGreaterThan(15);
    expect(named.filter((name) => !present.has(name))).toEqual([]);
  });
});
