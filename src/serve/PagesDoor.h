// The pages' door: the browser console. Its HTTP server answers on threads
// of its own (WebConsole); this door takes the pages' commands on serve's
// thread, hands them to the line's owner, answers each page with its
// outcome, and gives every open page each round as it ends.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serve/Door.h"
#include "serve/ServeOptions.h"
#include "serve/ServeWeb.h"

namespace serve {

class LineOwner;

class PagesDoor : public Door {
public:
    // device: the line's port as given, the pages' name for it.
    PagesDoor(LineOwner& owner, const ServeOptions& s, const std::string& device,
        std::function<void(const std::string&)> complain);
    ~PagesDoor() override;

    // Reads (or makes) the token file and starts listening; false, said, when it cannot.
    bool Start();

    void Watch(std::vector<pollfd>& fds) override;
    void Ready(const pollfd* fds, size_t count) override;
    void RoundEnded(const RoundReport& report) override;
    void Close() override;

private:
    std::optional<std::vector<WebToken>> Tokens();
    std::string RoundJson(const RoundReport& report) const;

    LineOwner& owner_;
    const ServeOptions& s_;
    const std::string device_;
    std::function<void(const std::string&)> complain_;
    size_t door_ = 0;
    std::unique_ptr<WebConsole> web_;
};

}  // namespace serve
