// The stream watchdog's rule for the sound path, one look a second while in doubt: a stream
// missing at the sound server, or playing exact digital silence there while the listener would
// hear it, is rejoined; a rejoin that brought nothing back asks the page and restarts its engine
// when it does not answer; a station's own silence after a rejoin is rejoined no more, nor its
// later silences.
#include <gtest/gtest.h>

#include <string>

#include "player/stream_watchdog.h"

namespace {

bool PageAnswer = true;
int PageAsked = 0;
bool AnswerPage() {
  ++PageAsked;
  return PageAnswer;
}

// One look a character: 'S' the stream at the server with sound, 'z' there in exact silence, 'm'
// there unjudged (muted at the server or in the page, a fade, no meter), '-' missing or corked,
// 'p' the listener paused. What each look did: '.' nothing, 'R' rejoin, 'X' restart the engine.
std::string WatchLooks(const std::string& looks, bool page_answers, int* asked) {
  SoundPathWatch watch;
  PageAnswer = page_answers;
  PageAsked = 0;
  std::string actions;
  for (char c : looks) {
    SoundPathLook look;
    look.listening = c != 'p';
    look.at_server = c == 'S' || c == 'z' || c == 'm';
    look.judged = c == 'S' || c == 'z';
    look.sound = c == 'S';
    const SoundPathAction action = JudgeSoundPath(&watch, look, AnswerPage);
    actions += action == SoundPathAction::Rejoin    ? 'R'
               : action == SoundPathAction::Restart ? 'X'
                                                    : '.';
  }
  *asked = PageAsked;
  return actions;
}

std::string Times(int n, char c) {
  return std::string(n, c);
}

TEST(SoundPath, RejoinsAMissingOrSilentStreamOnceUntilSoundIsHeard) {
  const std::string z5 = Times(5, 'z');
  const std::string z6 = Times(6, 'z');
  const std::string n5 = Times(5, '.');  // five looks that did nothing
  const struct Case {
    const char* what;
    std::string looks;
    bool page_answers;
    std::string actions;
    int asked;
  } cases[] = {
      {"sound flows", Times(20, 'S'), true, Times(20, '.'), 0},
      {"missing: rejoined at the third look", "SS---", true, "....R", 0},
      {"silent: rejoined at the sixth look", "S" + z6, true, "." + n5 + "R", 0},
      {"silent five looks, then sound: nothing", z5 + "S" + z5, true, Times(11, '.'), 0},
      {"the listener's silence is not judged", Times(30, 'm'), true, Times(30, '.'), 0},
      {"unjudged looks break the count", z5 + "m" + z5, true, Times(11, '.'), 0},
      {"a pause breaks the count", z5 + "p" + z5, true, Times(11, '.'), 0},
      {"a pause breaks the missing count", "--p--", true, ".....", 0},
      {"paused: nothing", Times(20, 'p'), true, Times(20, '.'), 0},
      // A station that sends silence: one rejoin, then the page answers and the watch waits for
      // sound.
      {"still silent after a rejoin: asked, no second rejoin", z6 + z6 + Times(30, 'z'), true,
       n5 + "R" + Times(36, '.'), 1},
      {"still silent after a rejoin, the page does not answer: restarted", z6 + z6, false,
       n5 + "R" + n5 + "X", 1},
      {"restarted and silent again: asked again", z6 + z6 + z6, false,
       n5 + "R" + n5 + "X" + n5 + "X", 2},
      // Not one rejoin per silent stretch: the station's silence is known.
      {"the station's silence again after sound: not rejoined again", z6 + z6 + "S" + z6, true,
       n5 + "R" + Times(13, '.'), 1},
      {"back from a missing stream's rejoin, silent: asked, no second rejoin", "---" + z6 + z6,
       true, "..R" + Times(12, '.'), 1},
      // A rejoin's stream gets its grace to appear, then the page must answer.
      {"a silent stream's rejoin brought none: the page answers, rejoined again",
       z6 + Times(13, '-'), true, n5 + "R" + Times(12, '.') + "R", 1},
      {"a missing stream's rejoin brought none: the page answers, rejoined again",
       "---" + Times(13, '-'), true, "..R" + Times(12, '.') + "R", 1},
      {"a missing stream's rejoin brought none: the page does not answer, restarted",
       "---" + Times(13, '-'), false, "..R" + Times(12, '.') + "X", 1},
      {"a rejoin's stream came back with sound: all is well", "---SS---", true, "..R....R", 0},
  };
  for (const Case& c : cases) {
    int asked = 0;
    EXPECT_EQ(WatchLooks(c.looks, c.page_answers, &asked), c.actions) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

}  // namespace
