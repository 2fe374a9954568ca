import { configure } from "@testing-library/dom";
import { afterEach, expect, vi } from "vitest";
import type { ContractRequest } from "../contract/apiContract.mjs";
import type { ApiClient } from "./lib/apiClient";
import { FakeApi, takeContractRequests } from "./testing/fakeApi";

// A busy machine may take more than the default second to settle a mocked chain.
configure({ asyncUtilTimeout: 5000 });

// Every request the page sends in a test must keep to the API document (docs/api/openapi.yaml):
// its route, its required headers and bearer, and its body. The validator is made on the first
// request, so the files that send none do without it.
let contract: Promise<(request: ContractRequest) => string[]> | undefined;
function contractCheck(): Promise<(request: ContractRequest) => string[]> {
  contract ??= import("../contract/apiContract.mjs").then(({ loadDocuments, makeAjv, requestProblems }) => {
    const documents = loadDocuments();
    const ajv = makeAjv(documents);
    return (request: ContractRequest) => requestProblems(ajv, documents.api, request);
  });
  return contract;
}

// The client methods that only send a request. A test that stands in for the page's client
// records calls instead of requests: each call is sent again through the real client, against a
// fake server, so that its request is checked too.
const REQUEST_METHODS = [
  "account",
  "accountOperation",
  "reauthenticate",
  "setupTwoFactor",
  "enableTwoFactor",
  "disableTwoFactor",
  "gameSession",
  "manifest",
  "serverStatus",
  "profiles",
  "launcherConfig",
] as const;

async function replayMockedCalls(): Promise<void> {
  const { apiClient } = await import("./lib/apiClient");
  const mocked = REQUEST_METHODS.filter((name) => vi.isMockFunction(apiClient[name]));
  if (mocked.length === 0) return;
  const actual = await vi.importActual<typeof import("./lib/apiClient")>("./lib/apiClient");
  const api = new FakeApi("https://api.replay");
  const client: ApiClient = new actual.ApiClient({ baseUrl: api.origin, fetch: api.fetch });
  // The page calls these signed in.
  client.accessToken = "access-replay";
  for (const name of mocked) {
    const send = client[name] as (...args: unknown[]) => Promise<unknown>;
    for (const args of vi.mocked(apiClient[name]).mock.calls) {
      await send.apply(client, args).catch(() => undefined);
    }
  }
}

afterEach(async () => {
  await replayMockedCalls();
  const requests = takeContractRequests();
  if (requests.length === 0) return;
  const check = await contractCheck();
  expect(requests.flatMap(check), "requests that break docs/api/openapi.yaml").toEqual([]);
});
