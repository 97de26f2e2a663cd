// The host commands the sounds feature calls.
export interface MyInstantsSound {
  id: string;
  title: string;
  url: string;
  mp3: string;
}

export interface SoundPage {
  page: number;
  totalPages: number | null;
  hasNext: boolean | null;
  data: MyInstantsSound[];
}

export type CatalogKind = "popular" | "trending" | "recent" | "search";

declare module "../host/commands" {
  interface Commands {
    myinstants_list: { args: { kind: CatalogKind; query: string; page: number }; result: SoundPage };
    has_sound_asset: { args: { id: string }; result: boolean };
    // The sound-output page's address ("http://127.0.0.1:<port>/sound-output").
    sound_output_url: { args: void; result: string };
    // The screens whose sound-output page is connected, 1 to 10.
    active_screens: { args: void; result: number[] };
  }
}
