// A MessageService for tests: records every box and beep in order, and
// answers confirmations with a preset reply.
#pragma once

#include <string>
#include <vector>

#include "common/MessageService.hpp"

namespace korvane::testing {

struct RecordedMessage {
  enum class Kind { Warning, Error, Confirm, Beep };
  Kind kind;
  std::string text;
};

class RecordingMessageService : public MessageService {
 public:
  void Warning(const std::string& text) override { log.push_back({RecordedMessage::Kind::Warning, text}); }
  void Error(const std::string& text) override { log.push_back({RecordedMessage::Kind::Error, text}); }
  bool Confirm(const std::string& text) override {
    log.push_back({RecordedMessage::Kind::Confirm, text});
    return confirmReply;
  }
  void Beep() override { log.push_back({RecordedMessage::Kind::Beep, {}}); }

  std::vector<RecordedMessage> log;
  bool confirmReply = true;
};

}  // namespace korvane::testing
