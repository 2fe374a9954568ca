import QRCode from "qrcode";

/**
 * The authenticator link as a PNG data URL, drawn in the page so the secret never leaves it:
 * level M, the smallest version that fits, a quiet zone of 4 modules, 4 pixels per module.
 */
export function twoFactorQrDataUrl(otpauthUri: string): Promise<string> {
  return QRCode.toDataURL(otpauthUri, {
    errorCorrectionLevel: "M",
    margin: 4,
    scale: 4,
    type: "image/png",
    color: { dark: "#000000ff", light: "#ffffffff" },
  });
}
