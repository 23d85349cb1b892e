#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

// What this process keeps for as long as it lives, in one object: each module's part of it (the
// store's set-up and lock, the running table and the work queue, what was learnt about the
// hardware encoders, the child time-outs, the finish estimates…). A part belongs to its module,
// which reaches it through runtime().part<T>() and defines T itself: this file knows none of
// them, so it stands below every module that keeps state.
namespace core {

class Runtime {
public:
    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The process's one `Part`, made on first use with its default constructor (which may ask
    // for other parts: the lock is not held while it runs).
    template <class Part> Part& part() {
        {
            std::lock_guard guard(lock_);
            if (const auto found = parts_.find(typeid(Part)); found != parts_.end())
                return *static_cast<Part*>(found->second.get());
        }
        std::shared_ptr<void> made = std::make_shared<Part>();
        std::lock_guard guard(lock_);
        // Two threads may make the first one at once; the first kept wins.
        const auto [kept, inserted] = parts_.emplace(typeid(Part), std::move(made));
        return *static_cast<Part*>(kept->second.get());
    }

private:
    std::mutex lock_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> parts_;
};

// The process's runtime, made on first use and never destroyed: the pool's workers are detached
// and may still use it while the process exits.
Runtime& runtime();

} // namespace core
