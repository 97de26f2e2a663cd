// Constants the build puts into the script (vite.config.ts): the front end's own version and the
// publisher's support address and community links, empty when not set.
declare const __GANTROVE_BUILD__: {
  version: string;
  support: string;
  community: { label: string; url: string }[];
};
// True only in the test-only executable's front end (vite.config.ts, isTestBuild).
declare const __GANTROVE_TEST_BUILD__: boolean;
