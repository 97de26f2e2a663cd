// Every feature joins the shell by being imported here: its register.ts fills the shell's
// registration points. One line per feature folder; the order does not matter.
import "./shell/register";
import "./settings/register";
import "./speech/register";
import "./profiles/register";
import "./devices/register";
import "./live/register";
import "./overlays/register";
import "./games/register";
import "./account/register";
import "./actions/register";
import "./sounds/register";
