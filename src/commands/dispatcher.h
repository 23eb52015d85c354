#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "commands/arguments.h"
#include "commands/context.h"
#include "commands/reply.h"

namespace vantrel {

// One named command: it reads its arguments from the request and runs on `Context`,
// giving `Answer`. The program's commands run on CommandContext; the shell's own
// commands have a context and an answer of their own.
template <typename Context, typename Answer>
struct CommandFor {
  std::string_view name;
  std::function<Answer(const ArgumentRequest&, Context&)> run;
};

// The rest of a command that runs on a worker thread, its arguments already read.
// It runs beside the main thread, which owns the CommandContext's shared state: of
// the context only the stateless image decoder may go with it. `stop` is asked for
// when the program quits: a long job looks at it as it goes and gives up.
using WorkerJob = std::function<CommandAnswer(std::stop_token stop)>;

// The error of a job given up, or never started, because the program quits.
inline constexpr std::string_view quitting_text = "the program is quitting";

// The rest of a command that waits on the desktop's keyring, which may take the
// session bus's whole 25 s to answer or never answer at all. Such jobs run one at a
// time, in the order they came, on a thread of their own, so they hold neither the
// main thread nor the workers that make pictures. Of the context only the stateless
// credential store may go with it.
struct KeyringJob {
  WorkerJob job;
};

// The rest of a command of the library, whose every statement may wait SQLite's 5 s
// busy timeout while another program holds captures.db locked. Such jobs run one at a
// time, in the order they came, on a thread of their own: each sees the changes of
// those sent before it, as when they ran on the main thread, which now stays free.
// Of the context only the compactor and the file grants, which take calls from any
// thread, may go with it.
struct LibraryJob {
  WorkerJob job;
};

// What a program command gives where the request arrives: its answer, or, for a
// command marked to run elsewhere by a body that returns a WorkerJob, a KeyringJob or
// a LibraryJob, the job that makes the answer.
using CommandOutcome = std::variant<CommandAnswer, WorkerJob, KeyringJob, LibraryJob>;

using Command = CommandFor<CommandContext, CommandOutcome>;

template <typename Entry>
class CommandTableOf {
 public:
  explicit CommandTableOf(std::vector<Entry> commands) : commands_(std::move(commands)) {
    for (std::size_t i = 0; i < commands_.size(); ++i) {
      index_.emplace(commands_[i].name, i);
    }
  }

  const Entry* find(std::string_view name) const {
    auto found = index_.find(name);
    return found == index_.end() ? nullptr : &commands_[found->second];
  }

  std::vector<std::string_view> names() const {
    std::vector<std::string_view> names;
    for (const Entry& command : commands_) {
      names.push_back(command.name);
    }
    return names;
  }

 private:
  std::vector<Entry> commands_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

using CommandTable = CommandTableOf<Command>;

// Runs one request, a worker command's job too, in place. Nothing means the name is
// not a command of the table; the shell answers that with `command_not_found_text`.
// Bytes are answered as JSON text. `caller_window` is the id of the window whose page
// sent the request, 0 for none.
std::optional<CommandResult> dispatch(const CommandTable& table, std::string_view name,
                                      std::string_view arguments_json, CommandContext& context,
                                      std::uint64_t caller_window = 0);

// The same, for a request some of whose byte arguments came raw; a bytes answer stays
// raw too, and a job of a worker, the keyring or the library is left to the caller to run.
std::optional<CommandOutcome> dispatch(const CommandTable& table, std::string_view name,
                                       std::string_view arguments_json, RawArguments& raw,
                                       CommandContext& context, std::uint64_t caller_window = 0);

std::string command_not_found_text(std::string_view name);

namespace detail {

template <typename Answer, typename Context, typename Body, typename Read>
Answer read_then_run(const ArgumentRequest&, Context& context, const Body& body, Read&& read) {
  return std::apply([&](auto&&... values) { return body(context, std::move(values)...); },
                    std::move(read));
}

template <typename Answer, typename Context, typename Body, typename Read, typename First,
          typename... Rest>
Answer read_then_run(const ArgumentRequest& request, Context& context, const Body& body,
                     Read&& read, const First& first, const Rest&... rest) {
  auto value = [&] {
    // Some readers of the shell's commands need the call: the caller's scale.
    if constexpr (requires { first.read(request, context); }) {
      return first.read(request, context);
    } else {
      return first.read(request);
    }
  }();
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return read_then_run<Answer>(request, context, body,
                               std::tuple_cat(std::move(read), std::make_tuple(std::move(*value))),
                               rest...);
}

}  // namespace detail

// A command whose arguments are read in the order given, the first failure refusing
// the request before `body(context, values...)` runs. `Entry` is the kind of command:
// the program's unless named.
template <typename Entry = Command, typename Body, typename... Arguments>
Entry make_command(std::string_view name, Body body, Arguments... arguments) {
  using Run = decltype(Entry::run);
  using Answer = typename Run::result_type;
  return Entry{name,
               [body = std::move(body), arguments...](const ArgumentRequest& request,
                                                      auto& context) -> Answer {
                 return detail::read_then_run<Answer>(request, context, body, std::tuple<>{},
                                                      arguments...);
               }};
}

}  // namespace vantrel
