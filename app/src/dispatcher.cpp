#include "app/catalog_commands.hpp"
#include "app/commands.hpp"
#include "app/like_total.hpp"
#include "app/overlay_event.hpp"
#include "common/runtime.hpp"

#include <array>

namespace gantrove::app {
namespace {

enum class RunsOn { CallingThread, Task };

struct Command {
  std::string_view name;
  RunsOn runs_on;
  void (*body)(Invocation&);                                // calling thread
  boost::asio::awaitable<void> (*task_body)(Invocation);   // task
};

// Commands whose bodies have not been built are not listed: the framework refuses them as
// unknown rather than answering with made-up data.
constexpr std::array kCommands{
    Command{"overlay_source_url", RunsOn::CallingThread, &overlay_source_url, nullptr},
    Command{"sound_output_url", RunsOn::CallingThread, &sound_output_url, nullptr},
    Command{"active_screens", RunsOn::CallingThread, &active_screens, nullptr},
    Command{"active_overlay_sources", RunsOn::CallingThread, &active_overlay_sources, nullptr},
    Command{"has_sound_asset", RunsOn::CallingThread, &has_sound_asset, nullptr},
    Command{"publish_overlay_event", RunsOn::CallingThread, &publish_overlay_event, nullptr},
    Command{"take_second_instance_arguments", RunsOn::CallingThread,
            &take_second_instance_arguments, nullptr},
    Command{"simulate_keystroke", RunsOn::CallingThread, &simulate_keystroke, nullptr},
    Command{"live_connect", RunsOn::CallingThread, &live_connect, nullptr},
    Command{"live_disconnect", RunsOn::CallingThread, &live_disconnect, nullptr},
    Command{"live_connection_status", RunsOn::CallingThread, &live_connection_status, nullptr},
    Command{"live_like_total", RunsOn::Task, nullptr, &live_like_total},
    Command{"now_playing", RunsOn::Task, nullptr, &now_playing},
    Command{"get_gift_catalog", RunsOn::Task, nullptr, &get_gift_catalog},
    Command{"myinstants_list", RunsOn::Task, nullptr, &myinstants_list},
};

}  // namespace

bool invoke_handler(Invocation& inv) {
  for (const Command& command : kCommands) {
    if (command.name != inv.command) continue;
    if (command.runs_on == RunsOn::Task) {
      spawn(Runtime::global(), [inv = std::move(inv), body = command.task_body](
                                   std::shared_ptr<Task::State>) mutable
                                   -> boost::asio::awaitable<void> { co_await body(std::move(inv)); });
    } else {
      command.body(inv);
    }
    return true;
  }
  return false;
}

}  // namespace gantrove::app
