// Parameterised texts are function entries: `fill(template)` turns a template with
// {name} slots into one. A slot whose member the parameter record lacks stays as it
// is, the same rule the lookup applies to plain texts. Values are inserted with a
// replacer function so that "$&" or "{x}" inside a value comes out literally.
const SLOT = /\{(\w+)\}/g;

/**
 * @param {string} template
 * @returns {(params?: Record<string, unknown>) => string}
 */
export function fill(template) {
  return (params = {}) =>
    template.replace(SLOT, (slot, name) =>
      params != null && Object.prototype.hasOwnProperty.call(params, name)
        ? String(params[name])
        : slot,
    );
}

/**
 * One form for a count of 1 (compared as a number), the other for every other count.
 * @param {string} param
 * @param {string} one
 * @param {string} other
 * @returns {(params?: Record<string, unknown>) => string}
 */
export function plural(param, one, other) {
  const single = fill(one);
  const many = fill(other);
  return (params = {}) => (Number(params?.[param]) === 1 ? single(params) : many(params));
}
