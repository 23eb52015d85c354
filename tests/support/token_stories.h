#pragma once

#include <string>
#include <vector>

#include "platform/credential_store.h"

namespace vantrel {

// A command sent to the real table and the reply it must give; a reply starting
// with "!" is a rejection with exactly the rest as its text.
struct Step {
  std::string command;
  std::string arguments;
  std::string reply;
};

struct Story {
  const char* name;
  std::vector<Step> steps;
};

// What the token commands must answer whichever store keeps the token.
std::vector<Story> token_stories();

// Runs each step through the program's command table with `store` as the credential
// store, from a store that holds no token.
void run_token_story(const Story& story, CredentialStore& store);

}  // namespace vantrel
