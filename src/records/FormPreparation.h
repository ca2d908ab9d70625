#pragma once
// newformpreparation: the bracket that dialogs and long runs over the entry table put around
// their work. The outermost opening lifts the list view's filter and stops the grid following the
// table; the matching close resumes both. Counted, so brackets nest.
#include <functional>

namespace mv {

class Preparation {
public:
    void newformpreparation(bool starting) {
        if (starting) {
            if (depth_++ == 0 && suspend) suspend();
        } else if (depth_ > 0) {
            if (--depth_ == 0 && resume) resume();
        }
    }
    int depth() const { return depth_; }

    // Set by the list view; empty where there is none (mailvane-cli, tests of the rules).
    std::function<void()> suspend;
    std::function<void()> resume;

private:
    int depth_ = 0;
};

// Scoped newformpreparation(true) ... newformpreparation(false).
class FormPreparation {
public:
    explicit FormPreparation(Preparation& p) : p_(p) { p_.newformpreparation(true); }
    ~FormPreparation() { p_.newformpreparation(false); }
    FormPreparation(const FormPreparation&) = delete;
    FormPreparation& operator=(const FormPreparation&) = delete;

private:
    Preparation& p_;
};

}  // namespace mv
