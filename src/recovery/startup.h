#pragma once
// The journal at start-up: this process's session, and the offer to bring back the pages
// of sessions whose program did not end (killed, crashed, logged out, a power cut).
#include <QString>
#include <memory>

class RestoreTarget;
class SessionJournal;

// Makes this process's session under `root` and attaches it to `w`; when orphaned
// sessions with unsaved pages exist, asks once (Yes/No/Cancel, titled programTitle(): how
// many pages, when last changed, what their journals' first records show amiss, and why a
// journal's writing stopped when the writer knew) from their manifests and those first
// records alone, so the question comes at once. Yes restores the first window into `w`
// under a progress window with Cancel (Cancel keeps every orphan for the next start), then
// says what was not as it should be, and starts `program` with --restore-session=NAME for
// each further one; No removes them; Cancel, Esc and the close box keep them all, as they
// are, for the next start to ask again. A page that came back only as the text typed in it
// keeps its journal unless a second question is answered No. Orphans with nothing to
// restore are said in one notice and removed after it. `adopt` names the one session to
// bring back without asking (the first process asked). With nothing to recover nothing is
// shown. A session that cannot be made gives one warning naming the folder and the reason
// (new typing is not journalled); the orphans in that folder are still offered, restored
// and left there; null is returned and the program goes on without a journal. Notices
// carry no title of their own (the application title shows).
std::unique_ptr<SessionJournal> startRecovery(RestoreTarget& w, const QString& root, const QString& adopt,
                                              const QString& program);

// SIGTERM and SIGHUP: the journal is flushed (through a pipe into the event loop, as the
// handler itself may do nothing more), then the program ends by the same signal as before.
// A logout (the session manager's commit request) flushes too.
void flushJournalOnSignals(SessionJournal* journal);
