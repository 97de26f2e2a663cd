// The gift triggers of the saved actions, for the gift catalogue and its health panel.
import type { GiftTriggerSource, GiftUse } from "../live/hooks";
import { savedActions } from "./engine";
import { selectAction } from "./page/selection";

export const actionGifts: GiftTriggerSource = {
  *configuredGiftIds() {
    for (const action of savedActions()) if (action.giftId !== "") yield action.giftId;
  },
  uses(): GiftUse[] {
    return savedActions()
      .filter((a) => a.trigger === "gift" && a.giftId !== "" && a.giftMatchType === "exact_gift")
      .map((a) => ({ giftId: a.giftId, name: a.name || "Untitled action", target: `action:${a.id}` }));
  },
  select: selectAction,
};
