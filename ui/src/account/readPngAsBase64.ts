// Reads a chosen skin or cape file for upload. Only the size and the name are checked: the server
// examines the content.

/** The largest accepted upload: 2 MiB. */
export const MAX_PNG_BYTES = 2 * 1024 * 1024;

export const PNG_CHOICE_MESSAGE = "Выберите PNG-файл размером до 2 МБ.";
export const PNG_READ_MESSAGE = "Не удалось прочитать файл.";

/** Whether a file may be uploaded: at most 2 MiB and a name ending in ".png" in any letter case. */
export function isAcceptablePng(file: { name: string; size: number }): boolean {
  return file.size <= MAX_PNG_BYTES && file.name.toLowerCase().endsWith(".png");
}

/** The whole file as standard Base64, without the data-URL prefix. */
export function readPngAsBase64(file: File): Promise<string> {
  if (!isAcceptablePng(file)) return Promise.reject(new Error(PNG_CHOICE_MESSAGE));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = typeof reader.result === "string" ? reader.result : "";
      const comma = url.indexOf(",");
      resolve(comma < 0 ? "" : url.slice(comma + 1));
    };
    reader.onerror = () => reject(new Error(PNG_READ_MESSAGE));
    reader.onabort = () => reject(new Error(PNG_READ_MESSAGE));
    reader.readAsDataURL(file);
  });
}
