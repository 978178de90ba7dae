// One attached page of the browser as the document objects see it: the
// DevTools client and the page's session id. Member access on remote
// objects goes through Runtime.callFunctionOn here. A call that gets no
// answer in time marks the page as not answering, and every later call on
// it fails at once, so a hung page costs one time limit, not one per
// element. Internal to the browser module.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "browser/devtools_client.h"

namespace quorvane::browser {

inline constexpr auto kDocumentCallLimit = std::chrono::milliseconds(3000);

struct PageSession {
    std::shared_ptr<DevToolsClient> client;
    std::string id;
    std::atomic<bool> answering{true};

    // Runs `function_declaration` with `object_id` as `this`. The result's
    // "result" member is the remote object (a value when by_value). Fails
    // on a thrown exception too.
    CallResult call_function(const std::string& object_id, const std::string& function_declaration,
                             const Json& arguments, bool by_value,
                             std::chrono::milliseconds limit = kDocumentCallLimit);
    // Evaluates an expression in the page's main frame.
    CallResult evaluate(const std::string& expression, std::chrono::milliseconds limit);
    // Fire and forget.
    void release(const std::string& object_id);

  private:
    CallResult finish(CallResult result);
};

}  // namespace quorvane::browser
