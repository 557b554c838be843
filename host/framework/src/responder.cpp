/*
 * All Responders that share one Shared state also share its settled flag and delivery function.
 * The atomic exchange in claim lets only the first resolve or reject among them deliver; later
 * calls are dropped silently. Without shared state, nothing is ever delivered.
 */
#include "quill/framework/responder.hpp"

#include "quill/framework/bridge_protocol.hpp"

namespace quill::fw {

Responder::Responder(Deliver deliver) : m_shared(std::make_shared<Shared>()) { m_shared->deliver = std::move(deliver); }

bool Responder::claim() const { return m_shared && !m_shared->settled.exchange(true); }

void Responder::resolve(const nlohmann::json& value) const {
  if (claim()) m_shared->deliver(reply_resolved(value));
}

void Responder::reject(const std::string& text) const {
  if (claim()) m_shared->deliver(reply_rejected(text));
}

bool Responder::settled() const { return m_shared && m_shared->settled.load(); }

} // namespace quill::fw
