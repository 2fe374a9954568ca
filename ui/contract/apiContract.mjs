// The API document (docs/api/openapi.yaml) and the manifest schema
// (docs/profile-manifest.schema.json) as validators, for the tests that hold the page, the demo
// server and the examples to them.
import Ajv2020 from "ajv/dist/2020.js";
import addFormats from "ajv-formats";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parse } from "yaml";

// Built from the path: the page tests run with a DOM whose URL class Node does not take.
export const docsDir = `${join(dirname(fileURLToPath(import.meta.url)), "..", "..", "docs")}/`;
export const apiFile = `${docsDir}api/openapi.yaml`;
export const manifestSchemaFile = `${docsDir}profile-manifest.schema.json`;

const API_ID = "https://velk.invalid/docs/api/openapi.yaml";
const MANIFEST_REF = "../profile-manifest.schema.json";

/** The documents as parsed values. */
export function loadDocuments() {
  return {
    api: parse(readFileSync(apiFile, "utf8")),
    manifestSchema: JSON.parse(readFileSync(manifestSchemaFile, "utf8")),
  };
}

// References inside the API document point at its components; ajv sees the components' schemas
// under $defs of one schema whose id is the document's.
function rewriteRefs(value) {
  if (Array.isArray(value)) return value.map(rewriteRefs);
  if (!value || typeof value !== "object") return value;
  const out = {};
  for (const [key, member] of Object.entries(value)) {
    if (key === "$ref" && typeof member === "string") {
      out[key] = member.startsWith("#/components/schemas/")
        ? `${API_ID}#/$defs/${member.slice("#/components/schemas/".length)}`
        : member.startsWith(MANIFEST_REF)
          ? new URL(member, API_ID).href
          : member;
    } else {
      out[key] = rewriteRefs(member);
    }
  }
  return out;
}

/** A JSON Schema 2020-12 validator that knows both documents and the byte bound of UTF-8 texts. */
export function makeAjv(documents = loadDocuments()) {
  const ajv = new Ajv2020({ allErrors: true, strict: true, strictTypes: false });
  addFormats(ajv);
  // Bounds in bytes of UTF-8, which minLength and maxLength (characters) cannot state.
  ajv.addKeyword({
    keyword: "x-utf8-bytes",
    type: "string",
    schemaType: "object",
    validate: (bounds, text) => {
      const bytes = Buffer.byteLength(text, "utf8");
      return (bounds.minimum === undefined || bytes >= bounds.minimum) && (bounds.maximum === undefined || bytes <= bounds.maximum);
    },
    error: { message: "UTF-8 byte length out of bounds" },
  });
  // OpenAPI's own annotation.
  if (!ajv.getKeyword("example")) ajv.addKeyword("example");
  ajv.addSchema(documents.manifestSchema);
  ajv.addSchema({ $id: API_ID, $defs: rewriteRefs(documents.api.components.schemas) });
  return ajv;
}

/** The route template of the document that `path` (query left off) matches, or undefined. */
export function matchRoute(api, path) {
  const bare = path.split("?")[0];
  for (const template of Object.keys(api.paths)) {
    const pattern = new RegExp(`^${template.replace(/[.]/g, "\\.").replace(/\{[^}]+\}/g, "[^/]+")}$`);
    if (pattern.test(bare)) return template;
  }
  return undefined;
}

/** The operations of the document as [method, route, operation], OPTIONS included. */
export function operations(api) {
  const out = [];
  for (const [route, item] of Object.entries(api.paths)) {
    for (const method of ["get", "post", "put", "patch", "delete", "options"]) {
      if (item[method]) out.push([method.toUpperCase(), route, item[method]]);
    }
  }
  return out;
}

function resolve(api, value) {
  if (value && typeof value.$ref === "string" && value.$ref.startsWith("#/components/")) {
    const [, , kind, name] = value.$ref.split("/");
    return api.components[kind][name];
  }
  return value;
}

function operationOf(api, method, route) {
  const operation = api.paths[route]?.[method.toLowerCase()];
  if (!operation) throw new Error(`the document has no ${method} ${route}`);
  return operation;
}

/** The parameters of an operation, those of its path item first, references resolved. */
export function parametersOf(api, method, route) {
  const item = api.paths[route];
  return [...(item.parameters ?? []), ...(operationOf(api, method, route).parameters ?? [])].map((p) => resolve(api, p));
}

// Compiled once per schema text: each compile of a new object stays in the validator's cache.
const compiled = new WeakMap();
function validatorFor(ajv, schema) {
  if (!compiled.has(ajv)) compiled.set(ajv, new Map());
  const byText = compiled.get(ajv);
  const text = JSON.stringify(schema);
  if (!byText.has(text)) byText.set(text, ajv.compile(rewriteRefs(schema)));
  return byText.get(text);
}

function explain(validate) {
  return (validate.errors ?? []).map((e) => `${e.instancePath || "/"} ${e.message}`).join("; ");
}

/** Problems of a request the page sent (method, path, lower-case headers, parsed body); empty when it conforms. */
export function requestProblems(ajv, api, request) {
  const route = matchRoute(api, request.path);
  if (!route) return [`${request.method} ${request.path}: no such route in the document`];
  const name = `${request.method} ${route}`;
  const operation = api.paths[route][request.method.toLowerCase()];
  if (!operation) return [`${name}: no such operation in the document`];
  const problems = [];
  // A header the document does not name is one a server's CORS answer does not allow either.
  const named = new Set(["content-type", "authorization"]);
  for (const parameter of parametersOf(api, request.method, route)) {
    if (parameter.in !== "header") continue;
    named.add(parameter.name.toLowerCase());
    if (parameter.required && !(parameter.name.toLowerCase() in request.headers))
      problems.push(`${name}: header ${parameter.name} missing`);
  }
  for (const header of Object.keys(request.headers)) {
    if (!named.has(header)) problems.push(`${name}: header ${header}, which the document does not name`);
  }
  if (request.headers["content-type"] !== "application/json")
    problems.push(`${name}: content-type ${request.headers["content-type"] ?? "missing"}, not application/json`);
  const requirements = operation.security ?? api.security ?? [];
  const secured = requirements.length > 0 && requirements.every((requirement) => Object.keys(requirement).length > 0);
  if (secured && !/^Bearer \S+$/.test(request.headers.authorization ?? ""))
    problems.push(`${name}: no bearer although the operation requires one`);
  const body = resolve(api, operation.requestBody);
  if (body) {
    const schema = body.content?.["application/json"]?.schema;
    if (request.body === undefined) problems.push(`${name}: no body`);
    else if (schema) {
      const validate = validatorFor(ajv, schema);
      if (!validate(request.body)) problems.push(`${name}: body ${JSON.stringify(request.body).slice(0, 200)}: ${explain(validate)}`);
    }
  } else if (request.body !== undefined) {
    problems.push(`${name}: a body the document does not name`);
  }
  return problems;
}

/** The response documented for a status: the exact one, else its class ("4XX"), else default. */
export function documentedResponse(api, method, route, status) {
  const responses = operationOf(api, method, route).responses;
  const found = responses[String(status)] ?? responses[`${String(status)[0]}XX`] ?? responses.default;
  return found && resolve(api, found);
}

/** Problems of an answer (status, lower-case headers, body text); empty when it conforms. */
export function responseProblems(ajv, api, method, route, answer) {
  const name = `${method} ${route} ${answer.status}`;
  const response = documentedResponse(api, method, route, answer.status);
  if (!response) return [`${name}: the document names no such answer`];
  const problems = [];
  for (const [header, declaration] of Object.entries(response.headers ?? {})) {
    const declared = resolve(api, declaration);
    const value = answer.headers[header.toLowerCase()];
    if (value === undefined) {
      if (declared.required) problems.push(`${name}: header ${header} missing`);
      continue;
    }
    const validate = validatorFor(ajv, declared.schema);
    if (!validate(value)) problems.push(`${name}: header ${header} "${value}": ${explain(validate)}`);
  }
  const json = response.content?.["application/json"]?.schema;
  const type = (answer.headers["content-type"] ?? "").split(";")[0].trim();
  if (json && type === "application/json") {
    let body;
    try {
      body = JSON.parse(answer.body);
    } catch {
      return [...problems, `${name}: the body is not JSON`];
    }
    const validate = validatorFor(ajv, json);
    if (!validate(body)) problems.push(`${name}: ${explain(validate)}`);
  } else if (response.content && !Object.keys(response.content).includes(type)) {
    problems.push(`${name}: content type "${type}" is not one the document names`);
  }
  return problems;
}
