// Fixed texts of the build. The native build hands its own values over in the
// environment (see vite.config.js); a plain `vite build` and the node tests take
// these, which are the native build's defaults.
export const defaultBaseUrl = 'https://vantrel.example';
// Every access token of the web service begins with it.
export const tokenPrefix = 'vtl_';
