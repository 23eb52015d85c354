// The editor's tools as its shape registry lists them, for the tests that expect
// a tool bar entry per shape: a new shape changes what they expect, not whether
// they pass. The shapes come with the web-service client, whose version check
// runs as it loads; it finds no program here, and fetch takes it nowhere but
// this machine.
const realFetch = globalThis.fetch;
globalThis.fetch = (input, init) => {
  const address = String(input instanceof Request ? input.url : input);
  if (!address.startsWith('http://127.0.0.1:')) {
    return Promise.reject(new TypeError(`the tests reach no address outside this machine: ${address}`));
  }
  return realFetch(input, init);
};

export const { shapeList } = await import('../../src/pages/editor/drawing/shapes.js');
export const { annotationTools } = await import('../../src/pages/editor/annotations/model.js');

// The tool bar titles of the tools, Select first, in tool bar order.
export const toolLabels = annotationTools.map((tool) => tool.label);

// The type of an item no shape will ever be: a later version's shape, say. Types
// are names; this one is a sentence.
export const unknownType = 'a shape of a later version';
