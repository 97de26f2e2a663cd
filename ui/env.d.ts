// Constants the build puts into the script (vite.config.ts): the front end's own version and the
// publisher's support address and community links, empty when not set, and the maker's web host.
declare const __GANTROVE_BUILD__: {
  version: string;
  support: string;
  community: { label: string; url: string }[];
  // The maker's web host: the account API under /Gantrove/api, its pages under /Gantrove/account/.
  makerHost: string;
};
