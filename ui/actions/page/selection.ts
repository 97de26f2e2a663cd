// The selected action of the actions page: kept across visits and profile switches.
let selected: string | undefined;

export function selectedActionId(): string | undefined {
  return selected;
}

export function selectAction(id: string | undefined): void {
  selected = id;
}
