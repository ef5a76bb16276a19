// What a read in upgrade mode converted: one entry per conversion, default
// or skipped key, with the rule that made it and where in the document it
// stands. A reader without a report reads strictly; the rules of older
// forms (describe/upgrade.hpp) and the tolerance of unknown keys fire only
// when it has one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yaml/tape.hpp"

namespace ombrix::read {

struct UpgradeEntry {
    std::string rule;  // a rule's name, "unknown-key" or "empty-default"
    std::string path;  // of the old key, or of the record missing a key
    std::uint32_t line = 0;  // 1-based, as in messages
    std::uint32_t column = 0;
    std::string detail;
};

class UpgradeReport {
  public:
    // `tolerant`: records skip the keys they do not declare and read a
    // missing required list, set or map as empty (the records of a result;
    // records written by people turn it off for what they hold).
    explicit UpgradeReport(bool tolerant) : tolerant_(tolerant) {}

    void add(std::string_view rule, std::string path, yaml::Mark mark, std::string detail) {
        entries_.push_back(
            {std::string(rule), std::move(path), mark.line + 1, mark.column + 1, std::move(detail)});
    }
    const std::vector<UpgradeEntry>& entries() const { return entries_; }

    bool tolerant() const { return tolerant_; }

    // No tolerance within its scope: a record written by people.
    class Intolerant {
      public:
        explicit Intolerant(UpgradeReport& report) : report_(report), was_(report.tolerant_) {
            report.tolerant_ = false;
        }
        ~Intolerant() { report_.tolerant_ = was_; }
        Intolerant(const Intolerant&) = delete;
        Intolerant& operator=(const Intolerant&) = delete;

      private:
        UpgradeReport& report_;
        bool was_;
    };

  private:
    std::vector<UpgradeEntry> entries_;
    bool tolerant_;
};

}  // namespace ombrix::read
