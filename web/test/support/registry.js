// The editor's tools as its shape registry lists them, for the tests that expect
// a tool bar entry per shape: a new shape changes what they expect, not whether
// they pass.
import { annotationTools } from '../../src/pages/editor/annotations/model.js';

// The tool bar titles of the tools, Select first, in tool bar order.
export const toolLabels = annotationTools.map((tool) => tool.label);

// The type of an item no shape will ever be: a later version's shape, say. Types
// are names; this one is a sentence.
export const unknownType = 'a shape of a later version';
