// A question script for GoogleTest in strict mode: a question it does not
// expect (none left, or another kind than its next answer) and an answer left
// unasked when it ends each fail the running test. Other modules' window tests
// include it too, as "tests/skin/strict_questions.h".
#pragma once

#include <gtest/gtest.h>

#include "skin/questions.h"

namespace nv::test {

class StrictQuestions : public QuestionScript {
 public:
  StrictQuestions()
      : QuestionScript([](const QString& problem) { ADD_FAILURE() << problem.toStdString(); }) {}
};

}  // namespace nv::test
