/*
 * Constructing the exception also sets the thread's status, even before any throw; copies share
 * one message string, and a null message reads as empty.
 */
#include "replay_exception.h"

namespace tessaril::ReplayException {

RepExp::RepExp(const char* message, ReplayStatus status)
    : message_(message ? std::make_shared<const std::string>(message) : nullptr), status_(status) {
  SetThreadStatus(status);
}

RepExp::~RepExp() = default;

const char* RepExp::Message() const { return message_ ? message_->c_str() : ""; }

}  // namespace tessaril::ReplayException
