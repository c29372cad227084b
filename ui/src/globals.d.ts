// The one global the page reads: the bridge the shell injects before any page
// script runs (lib/bridge.js). A declaration, since JSDoc cannot add to Window.
interface Window {
  __kestravine?: import('./lib/bridge.js').Bridge;
}
