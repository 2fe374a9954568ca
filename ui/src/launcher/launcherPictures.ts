// The launcher screen's small vector pictures, embedded so the page needs no extra requests.

function svg(width: number, height: number, body: string): string {
  const source = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${body}</svg>`;
  return `data:image/svg+xml,${encodeURIComponent(source)}`;
}

export const COIN_PICTURE = "/assets/16de8de79c02d674ff0c69877432e5d2d7e0ccf5-DToze0bm.png";

export const WALLET_PICTURE = svg(
  20,
  18,
  '<rect x="1" y="3" width="18" height="14" rx="3" fill="none" stroke="#fff" stroke-width="1.6"/>' +
    '<path d="M3 3 13 1l1 2" fill="none" stroke="#fff" stroke-width="1.6" stroke-linejoin="round"/>' +
    '<rect x="12" y="8" width="7" height="4" rx="1.5" fill="#fff"/>',
);

export const EDIT_PICTURE = svg(
  18,
  18,
  '<path d="M3 15l1-4 8-8 3 3-8 8z" fill="none" stroke="#fff" stroke-width="1.6" stroke-linejoin="round"/>' +
    '<path d="M10 5l3 3M3 17h12" stroke="#fff" stroke-width="1.6" stroke-linecap="round"/>',
);

export const SETTINGS_PICTURE = svg(
  18,
  19,
  '<circle cx="9" cy="9.5" r="3" fill="none" stroke="#cf86df" stroke-width="1.6"/>' +
    '<path d="M9 1.5v2.5M9 15v2.5M1 9.5h2.5M14.5 9.5H17M3.3 3.8l1.8 1.8M12.9 13.4l1.8 1.8M3.3 15.2l1.8-1.8M12.9 5.6l1.8-1.8" stroke="#cf86df" stroke-width="1.6" stroke-linecap="round"/>',
);

export const DEVELOPMENT_PICTURE = svg(
  64,
  64,
  '<rect x="8" y="8" width="48" height="48" rx="10" fill="none" stroke="#d48deb" stroke-width="3" stroke-dasharray="6 5"/>' +
    '<path d="M32 22v20M22 32h20" stroke="#d48deb" stroke-width="3" stroke-linecap="round"/>',
);

export const TELEGRAM_LOGO = svg(
  24,
  24,
  '<path d="M21.5 3.5 2.8 10.7c-1 .4-1 1.5 0 1.8l4.7 1.5 1.8 5.6c.2.7 1.1.9 1.6.4l2.7-2.5 4.7 3.5c.6.4 1.4.1 1.6-.6L23 4.8c.2-1-.6-1.7-1.5-1.3zM9.6 14.2l8.6-6.9-6.9 8.3-.3 3z" fill="#fff"/>',
);

export const DISCORD_LOGO = svg(
  24,
  24,
  '<path d="M19.6 5.3A17 17 0 0 0 15.4 4l-.5 1.1a15.7 15.7 0 0 0-5.8 0L8.6 4a17 17 0 0 0-4.2 1.3C1.7 9.3 1 13.2 1.3 17a17 17 0 0 0 5.2 2.6l1.1-1.8a11 11 0 0 1-1.7-.8l.4-.3a12.2 12.2 0 0 0 11.4 0l.4.3-1.7.8 1.1 1.8a17 17 0 0 0 5.2-2.6c.4-4.4-.7-8.3-3.1-11.7zM8.5 14.7c-1 0-1.9-1-1.9-2.1s.8-2.1 1.9-2.1 1.9 1 1.9 2.1-.8 2.1-1.9 2.1zm7 0c-1 0-1.9-1-1.9-2.1s.8-2.1 1.9-2.1 1.9 1 1.9 2.1-.8 2.1-1.9 2.1z" fill="#fff"/>',
);
