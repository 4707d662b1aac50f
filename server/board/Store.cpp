/*
 * Gives every store a default way to post with checks, built from its own virtual methods. Both
 * entry points run the same check, which looks up the player, compares token hashes and takes from
 * the limiter, and they write only when it finds nothing to refuse. These are separate calls to
 * the store, not one transaction.
 */
#include "server/board/Store.h"

#include "server/board/RateLimiter.h"
#include "server/board/Tokens.h"

namespace kip::board {

namespace {
WriteRefusal check(BoardStore& store, std::int64_t player, const std::string& tokenHash, Limiter& limiter,
                   const std::string& bucket) {
  const auto record = store.findPlayer(player);
  // An unknown player and a wrong token give the same refusal, and both return before the limiter
  // is touched.
  if (!record || !sameHash(record->tokenHash, tokenHash)) return WriteRefusal::NotOwn;
  if (!limiter.allow(bucket)) return WriteRefusal::TooMany;
  return WriteRefusal::None;
}
}  // namespace

WriteRefusal BoardStore::checkedPostScore(const std::string& board, std::int64_t player, const std::string& tokenHash,
                                          Limiter& limiter, const std::string& bucket, std::int64_t score,
                                          PostOutcome& outcome) {
  const WriteRefusal refusal = check(*this, player, tokenHash, limiter, bucket);
  // On a refusal the outcome is left as the caller passed it, so the returned value must be looked
  // at first.
  if (refusal == WriteRefusal::None) outcome = postScore(board, player, score);
  return refusal;
}

WriteRefusal BoardStore::checkedSubmitPost(const std::string& board, std::int64_t player, const std::string& tokenHash,
                                           Limiter& limiter, const std::string& bucket, std::int64_t score,
                                           const std::string& recordingHash, const std::string& recording,
                                           const std::string&, PostRecord& post) {
  const WriteRefusal refusal = check(*this, player, tokenHash, limiter, bucket);
  if (refusal == WriteRefusal::None) post = submitPost(board, player, score, recordingHash, recording);
  return refusal;
}

}  // namespace kip::board
