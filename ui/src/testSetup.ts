import { configure } from "@testing-library/dom";

// A busy machine may take more than the default second to settle a mocked chain.
configure({ asyncUtilTimeout: 5000 });
