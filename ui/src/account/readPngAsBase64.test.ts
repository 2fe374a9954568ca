// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { MAX_PNG_BYTES, PNG_CHOICE_MESSAGE, PNG_READ_MESSAGE, readPngAsBase64 } from "./readPngAsBase64";

function fileOf(size: number, name: string): File {
  return new File([new Uint8Array(size).fill(0x41)], name, { type: "image/png" });
}

afterEach(() => vi.restoreAllMocks());

describe("readPngAsBase64", () => {
  it.each([
    { what: "exactly 2 MiB", size: MAX_PNG_BYTES, name: "skin.png" },
    { what: "an upper-case extension", size: 10, name: "SKIN.PNG" },
  ])("accepts $what and answers the whole file as Base64", async ({ size, name }) => {
    const base64 = await readPngAsBase64(fileOf(size, name));
    expect(base64.startsWith("data:")).toBe(false);
    expect(atob(base64).length).toBe(size);
    expect(atob(base64).slice(0, 3)).toBe("AAA");
  });

  it.each([
    { what: "one byte over 2 MiB", size: MAX_PNG_BYTES + 1, name: "skin.png" },
    { what: "a .jpg name, however small", size: 10, name: "skin.jpg" },
    { what: "a name that only contains .png", size: 10, name: "skin.png.jpg" },
  ])("refuses $what without reading it", async ({ size, name }) => {
    const read = vi.spyOn(FileReader.prototype, "readAsDataURL");
    await expect(readPngAsBase64(fileOf(size, name))).rejects.toThrow(PNG_CHOICE_MESSAGE);
    expect(read).not.toHaveBeenCalled();
  });

  it("reports a failed read with its own text", async () => {
    vi.spyOn(FileReader.prototype, "readAsDataURL").mockImplementation(function (this: FileReader) {
      this.onerror?.(new ProgressEvent("error") as ProgressEvent<FileReader>);
    });
    await expect(readPngAsBase64(fileOf(4, "cape.png"))).rejects.toThrow(PNG_READ_MESSAGE);
  });
});
