// Types of apiContract.mjs for the page's TypeScript tests.
import type Ajv from "ajv";

export interface ContractDocuments {
  api: { paths: Record<string, Record<string, unknown>>; components: Record<string, Record<string, unknown>> };
  manifestSchema: object;
}
export interface ContractRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}
export interface ContractAnswer {
  status: number;
  headers: Record<string, string>;
  body: string;
}
export const docsDir: string;
export const apiFile: string;
export const manifestSchemaFile: string;
export function loadDocuments(): ContractDocuments;
export function makeAjv(documents?: ContractDocuments): Ajv;
export function matchRoute(api: ContractDocuments["api"], path: string): string | undefined;
export function operations(api: ContractDocuments["api"]): Array<[string, string, Record<string, unknown>]>;
export function parametersOf(
  api: ContractDocuments["api"],
  method: string,
  route: string,
): Array<{ name: string; in: string; required?: boolean }>;
export function requestProblems(ajv: Ajv, api: ContractDocuments["api"], request: ContractRequest): string[];
export function responseProblems(
  ajv: Ajv,
  api: ContractDocuments["api"],
  method: string,
  route: string,
  answer: ContractAnswer,
): string[];
