/*
 * Answers a terminal's messages and moves it through its states. Handle dispatches by message ID;
 * registration and authentication ask m_admission for a decision, record it in the terminal's
 * identity and enter waiting or online terminals in m_terminals. A registration left undecided
 * keeps its serial until Reevaluate, run after the accepted numbers change, can answer it.
 * Connections are not closed here: the code sets closeAfterSend, returns a replaced terminal or
 * returns true, and the caller acts on it.
 */
#include "jt_terminal_desk.h"

#include "jt_link.h"
#include "jt_terminal.h"
#include "jt_text.h"
#include "vanlink/jt/jt808_messages.h"

// The reply repeats the serial and ID of the message it answers, so the terminal can pair them. A
// failed send is not reported.
void JtTerminalDesk::Reply(CJtTerminal& terminal, const jt::Message& message, uint8_t result) {
  terminal.Post(jt::kPlatformReply, jt::Encode(jt::GeneralReply{message.head.serial, message.head.id, result}),
                kSendMs);
}

// Only authentication can return a terminal; every other message yields null.
std::shared_ptr<CJtTerminal> JtTerminalDesk::Handle(const std::shared_ptr<CJtTerminal>& from, jt::Message&& message) {
  CJtTerminal& terminal = *from;
  const bool online = terminal.Snapshot().state == CJtTerminal::State::Online;
  switch (message.head.id) {
    case jt::kRegister: Register(from, message); return nullptr;
    case jt::kAuthenticate: return Authenticate(from, message);
    case jt::kHeartbeat: Reply(terminal, message, jt::kResultOk); return nullptr;
    case jt::kDeregister:
      Reply(terminal, message, jt::kResultOk);
      // Set after the reply has been posted, so the terminal still gets its answer.
      terminal.closeAfterSend = true;
      return nullptr;
    case jt::kTerminalReply:
    // These are answers themselves and get no reply, whether or not a request was waiting.
    case jt::kResourceList: terminal.OnAnswer(message.head.id, message.body); return nullptr;
    case jt::kAvAttributes: {
      jt::AvAttributes attributes;
      // The attributes are kept even when no session asked, since the query sent after
      // authentication has no waiter; the device search takes its channel count from them.
      if (jt::Decode(message.body, attributes))
        terminal.Update([&](CJtTerminal::Identity& id) {
          id.attributes = attributes;
          id.haveAttributes = true;
        });
      terminal.OnAnswer(message.head.id, message.body);
      return nullptr;
    }
    case jt::kPosition:
    case jt::kPositionBatch: {
      // Positions count only after authentication; before it they are refused and no link sees
      // them.
      if (!online) {
        Reply(terminal, message, jt::kResultFailed);
        return nullptr;
      }
      // One element serves as the target for a single position, so both message kinds share the
      // loop below.
      std::vector<jt::Position> positions(1);
      const bool valid = message.head.id == jt::kPosition ? jt::Decode(message.body, positions[0])
                                                          : jt::DecodeBatch(message.body, positions);
      Reply(terminal, message, valid ? jt::kResultOk : jt::kResultBadMessage);
      if (!valid) return nullptr;
      for (const auto& link : terminal.Links())
        for (const jt::Position& position : positions) link->OnPosition(position);
      return nullptr;
    }
    default: Reply(terminal, message, online ? jt::kResultUnsupported : jt::kResultFailed); return nullptr;
  }
}

void JtTerminalDesk::Register(const std::shared_ptr<CJtTerminal>& from, const jt::Message& message) {
  CJtTerminal& terminal = *from;
  jt::Registration registration;
  // A copy taken under the terminal's lock; its v2019 flag selects the layout the body is decoded
  // with.
  const CJtTerminal::Identity identity = terminal.Snapshot();
  if (!jt::Decode(message.body, identity.v2019, registration)) {
    Reply(terminal, message, jt::kResultBadMessage);
    return;
  }
  const std::string maker = TerminalText(registration.maker + " " + registration.model, 31);
  const std::string plate = TerminalText(registration.plate, 31);
  std::string code;
  const JtAdmission::Decision decision = m_admission.Decide(identity.phone, &code);
  terminal.Update([&](CJtTerminal::Identity& id) {
    id.maker = maker;
    id.plate = plate;
    id.pendingRegistration.reset();
    if (decision == JtAdmission::Decision::Accepted) {
      id.state = CJtTerminal::State::Registered;
      id.authCode = code;
    } else if (decision == JtAdmission::Decision::Waiting) {
      id.state = CJtTerminal::State::Waiting;
      // The reply has to name this registration, though it may go out much later from Reevaluate.
      id.pendingRegistration = message.head.serial;
    }
  });
  if (decision == JtAdmission::Decision::Waiting) {
    // Listed for the operator; the answer goes out once accepted (or refused).
    m_terminals.Put(identity.phone, from);
    return;
  }
  jt::RegistrationReply reply{message.head.serial, jt::kRegisterOk, code};
  if (decision == JtAdmission::Decision::Refused) {
    reply.result = jt::kRegisterNoTerminal;
    // A refused terminal is told so first and closed afterwards.
    terminal.closeAfterSend = true;
  }
  terminal.Post(jt::kRegisterReply, jt::Encode(reply), kSendMs);
}

// The earlier state is not consulted: a terminal that holds the right code goes online on a new
// connection without registering again.
std::shared_ptr<CJtTerminal> JtTerminalDesk::Authenticate(const std::shared_ptr<CJtTerminal>& from,
                                                         const jt::Message& message) {
  CJtTerminal& terminal = *from;
  const CJtTerminal::Identity identity = terminal.Snapshot();
  jt::Authentication auth;
  if (!jt::Decode(message.body, identity.v2019, auth)) {
    Reply(terminal, message, jt::kResultBadMessage);
    return nullptr;
  }
  std::string code;
  const JtAdmission::Decision decision = m_admission.Decide(identity.phone, &code);
  // An accepted number with a wrong code only gets a failure; its connection and state stay as
  // they are, so it may register or try again.
  if (decision != JtAdmission::Decision::Accepted || auth.code != code) {
    Reply(terminal, message, jt::kResultFailed);
    if (decision == JtAdmission::Decision::Refused) {
      terminal.closeAfterSend = true;
    } else if (decision == JtAdmission::Decision::Waiting) {
      terminal.Update([](CJtTerminal::Identity& id) { id.state = CJtTerminal::State::Waiting; });
      m_terminals.Put(identity.phone, from);
    }
    return nullptr;
  }
  // Online is set before the table entry, so a thread that finds the terminal through this entry
  // sees it online already.
  terminal.Update([](CJtTerminal::Identity& id) { id.state = CJtTerminal::State::Online; });
  std::shared_ptr<CJtTerminal> replaced = m_terminals.Replace(identity.phone, from);
  Reply(terminal, message, jt::kResultOk);
  terminal.Post(jt::kAvAttributesQuery, {}, kSendMs);  // its channels, answered by 0x1003
  return replaced;
}

// For example, a terminal whose registration with serial 12 is waiting gets its reply to serial 12
// once the number is accepted, and stays connected. Once the number is refused it gets the refusal
// and true is returned. A terminal that is waiting after a failed authentication has no
// registration to answer, so acceptance sends it nothing.
bool JtTerminalDesk::Reevaluate(CJtTerminal& terminal) {
  const CJtTerminal::Identity identity = terminal.Snapshot();
  if (identity.phone.empty()) return false;
  std::string code;
  const JtAdmission::Decision decision = m_admission.Decide(identity.phone, &code);
  if (decision == JtAdmission::Decision::Refused) {
    if (identity.pendingRegistration)
      terminal.Post(jt::kRegisterReply,
                    jt::Encode(jt::RegistrationReply{*identity.pendingRegistration, jt::kRegisterNoTerminal, ""}),
                    kSendMs);
    return true;
  }
  if (decision == JtAdmission::Decision::Accepted && identity.state == CJtTerminal::State::Waiting &&
      identity.pendingRegistration) {
    // The identity copy above still holds the serial after this reset, and the reply below uses
    // it.
    terminal.Update([&](CJtTerminal::Identity& id) {
      id.state = CJtTerminal::State::Registered;
      id.authCode = code;
      id.pendingRegistration.reset();
    });
    terminal.Post(jt::kRegisterReply,
                  jt::Encode(jt::RegistrationReply{*identity.pendingRegistration, jt::kRegisterOk, code}), kSendMs);
    return false;
  }
  // No longer accepted: it has to ask again.
  return decision == JtAdmission::Decision::Waiting && identity.state == CJtTerminal::State::Online;
}
