// Fixed texts of the build. The native build hands its own values over in the
// environment (see vite.config.js); a plain `vite build` and the node tests take
// these, which are the native build's defaults.
// The program's version (the project's in CMakeLists.txt).
export const appVersion = '0.2.2';
export const defaultBaseUrl = 'https://vantrel.example';
// Every access token of the web service begins with it.
export const tokenPrefix = 'vtl_';
