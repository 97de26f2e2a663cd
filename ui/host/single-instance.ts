// Later launches of the application: the host queues their arguments and emits
// "single-instance"; the front end drains the queue.
import { invoke, listen } from "./bridge";

export const kSecondInstanceEvent = "single-instance";

// One list per later launch, in arrival order, each with the program path first. The queue is
// empty afterwards.
export function takeSecondInstanceArguments(): Promise<string[][]> {
  return invoke("take_second_instance_arguments");
}

export function onSecondInstance(handler: () => void): Promise<() => void> {
  return listen<null>(kSecondInstanceEvent, () => handler());
}
