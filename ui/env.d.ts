// Constants the build puts into the script (vite.config.ts): the front end's own version and the
// publisher's support address and community links, empty when not set, and the web service's address.
declare const __GANTROVE_BUILD__: {
  version: string;
  support: string;
  community: { label: string; url: string }[];
  // Gantrove's web service ("https://host"): the account API under /Gantrove/api, its pages under
  // /Gantrove/account/.
  serviceRoot: string;
};
// True only in the test-only executable's front end (vite.config.ts, isTestBuild).
declare const __GANTROVE_TEST_BUILD__: boolean;
