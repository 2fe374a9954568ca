// The project version, put in by the page's build (vite.config.ts).
declare const __VELK_VERSION__: string;
