#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/arguments.h"
#include "bridge/context.h"
#include "bridge/reply.h"

namespace vantrel {

using CommandRun = std::function<CommandAnswer(const ArgumentRequest&, CommandContext&)>;

struct Command {
  std::string_view name;
  CommandRun run;
};

class CommandTable {
 public:
  explicit CommandTable(std::vector<Command> commands);

  const Command* find(std::string_view name) const;
  std::vector<std::string_view> names() const;

 private:
  std::vector<Command> commands_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

// Runs one request. Nothing means the name is not a command of the table; the shell
// answers that with `command_not_found_text`. Bytes are answered as JSON text.
std::optional<CommandResult> dispatch(const CommandTable& table, std::string_view name,
                                      std::string_view arguments_json, CommandContext& context);

// The same, for a request some of whose byte arguments came raw; a bytes answer stays
// raw too.
std::optional<CommandAnswer> dispatch(const CommandTable& table, std::string_view name,
                                      std::string_view arguments_json, RawArguments& raw,
                                      CommandContext& context);

std::string command_not_found_text(std::string_view name);

namespace detail {

template <typename Body, typename Read>
CommandAnswer read_then_run(const ArgumentRequest&, CommandContext& context, const Body& body,
                            Read&& read) {
  return std::apply([&](auto&&... values) { return body(context, std::move(values)...); },
                    std::move(read));
}

template <typename Body, typename Read, typename First, typename... Rest>
CommandAnswer read_then_run(const ArgumentRequest& request, CommandContext& context,
                            const Body& body, Read&& read, const First& first,
                            const Rest&... rest) {
  auto value = first.read(request);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return read_then_run(request, context, body,
                       std::tuple_cat(std::move(read), std::make_tuple(std::move(*value))),
                       rest...);
}

}  // namespace detail

// A command whose arguments are read in the order given, the first failure refusing
// the request before `body(context, values...)` runs.
template <typename Body, typename... Arguments>
Command make_command(std::string_view name, Body body, Arguments... arguments) {
  return Command{name, [body = std::move(body), arguments...](const ArgumentRequest& request,
                                                              CommandContext& context) {
                   return detail::read_then_run(request, context, body, std::tuple<>{},
                                                arguments...);
                 }};
}

}  // namespace vantrel
