/*
 * Loops over Recv until a done chunk or kEndOfStream; any other error returns alone, so text
 * gathered before it is lost.
 */
#include "internal/llm/answer_text.h"

namespace velmar::llm {

base::Result<std::string> ReadAnswerText(Stream& stream) {
  std::string text;
  for (;;) {
    base::Result<Chunk> chunk = stream.Recv();
    if (!chunk) {
      if (base::Is(chunk.error(), kEndOfStream)) return text;
      return base::Fail(chunk.error());
    }
    if (chunk->Type == kChunkText) text += chunk->Text;
    if (chunk->Type == kChunkDone) return text;
  }
}

}  // namespace velmar::llm
