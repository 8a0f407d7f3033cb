#include "hwr/src/hwr/syntax_parser/thai_cluster_automaton.h"

#include <cstdint>
#include <vector>

namespace varnel {
namespace hwr {
namespace {

// Thai characters by role.
constexpr std::uint32_t kFirstConsonant = 0x0E01;  // KO KAI
constexpr std::uint32_t kLastConsonant = 0x0E2E;   // HO NOKHUK
constexpr std::uint32_t kKhoKhon = 0x0E05;         // obsolete, a cluster by itself
constexpr std::uint32_t kLuVowel = 0x0E26;         // obsolete, a cluster by itself
constexpr std::uint32_t kYoYak = 0x0E22;
constexpr std::uint32_t kOAng = 0x0E2D;
constexpr std::uint32_t kPaiyannoi = 0x0E2F;
constexpr std::uint32_t kSaraA = 0x0E30;
constexpr std::uint32_t kMaiHanAkat = 0x0E31;
constexpr std::uint32_t kSaraAa = 0x0E32;
constexpr std::uint32_t kSaraAm = 0x0E33;
constexpr std::uint32_t kSaraI = 0x0E34;
constexpr std::uint32_t kSaraIi = 0x0E35;
constexpr std::uint32_t kSaraUee = 0x0E37;
constexpr std::uint32_t kSaraU = 0x0E38;
constexpr std::uint32_t kSaraUu = 0x0E39;
constexpr std::uint32_t kSaraE = 0x0E40;
constexpr std::uint32_t kSaraAe = 0x0E41;
constexpr std::uint32_t kSaraO = 0x0E42;
constexpr std::uint32_t kSaraAiMaimuan = 0x0E43;
constexpr std::uint32_t kSaraAiMaimalai = 0x0E44;
constexpr std::uint32_t kLakkhangyao = 0x0E45;
constexpr std::uint32_t kMaiyamok = 0x0E46;
constexpr std::uint32_t kMaitaikhu = 0x0E47;
constexpr std::uint32_t kMaiEk = 0x0E48;
constexpr std::uint32_t kMaiChattawa = 0x0E4B;
constexpr std::uint32_t kThanthakhat = 0x0E4C;
constexpr std::uint32_t kNikhahit = 0x0E4D;
constexpr std::uint32_t kThaiDigitZero = 0x0E50;
constexpr std::uint32_t kThaiDigitNine = 0x0E59;

// The number states of one kind of digits (ASCII or Thai); the two kinds
// never mix in one number.
struct NumberStates {
  std::uint16_t zero, digits, digits_zero, group0, group1, group2, group3, hyphen, hyphen_digits,
      point, point_digits;
};

// The cluster grammar (C a consonant, T a tone mark), one pass, left to right.
// A cluster is emitted on the first character of whatever follows it, so
// every choice is made on the current character alone:
//   C alone; C with MAI HAN-AKAT, an above vowel (SARA I..SARA UEE) or a below
//   vowel (SARA U, SARA UU), then T or THANTHAKHAT; C T, then SARA AA (and
//   SARA A), SARA A or SARA AM; C with MAITAIKHU, SARA A, SARA AA (and SARA A),
//   SARA AM, LAKKHANGYAO, THANTHAKHAT, or NIKHAHIT (and SARA AA);
//   SARA E C [T] with SARA AA [SARA A] or SARA A; SARA E C MAITAIKHU C;
//   SARA E C SARA II [T] YO YAK [SARA A]; SARA E C SARA UEE [T] O ANG [SARA A];
//   SARA E C SARA I as C with an above vowel;
//   SARA AE C [T] SARA A and SARA AE C MAITAIKHU C; SARA O C [T] SARA A;
//   SARA AI MAIMUAN or MAIMALAI C [T].
// KHO KHON and LU are clusters by themselves. A full stop, MAIYAMOK or
// PAIYANNOI after a cluster is a one-character cluster.
class ThaiGrammar {
 public:
  ThaiGrammar() {
    start_ = 1;
    done_ = Allocate();
    closed_ = Allocate();
    for (std::uint32_t c = kFirstConsonant; c <= kLastConsonant; ++c) {
      consonant_[c - kFirstConsonant] = (c == kKhoKhon || c == kLuVowel) ? done_ : Allocate();
    }
    for (std::uint32_t v = kSaraE; v <= kSaraAiMaimalai; ++v) leading_[v - kSaraE] = Allocate();
    e_consonant_ = Allocate();
    ae_consonant_ = Allocate();
    o_consonant_ = Allocate();
    ai_consonant_ = Allocate();
    han_ = Allocate();
    above_ = Allocate();
    below_ = Allocate();
    tone_ = Allocate();
    aa_ = Allocate();
    nikhahit_ = Allocate();
    e_tone_ = Allocate();
    e_aa_ = Allocate();
    e_maitaikhu_ = Allocate();
    e_ii_ = Allocate();
    e_ii_tone_ = Allocate();
    e_ii_yo_ = Allocate();
    e_uee_ = Allocate();
    e_uee_tone_ = Allocate();
    e_uee_o_ = Allocate();
    ae_tone_ = Allocate();
    ascii_ = AllocateNumber();
    thai_ = AllocateNumber();
    accept_ = Allocate();
  }

  SyntaxAutomaton Build() const {
    SyntaxAutomatonBuilder b(static_cast<std::uint16_t>(accept_ + 1));
    const std::vector<std::int8_t> emit{kActionEmit};
    const std::vector<std::int8_t> none;
    const CharSet nul = CharSet().Add(0u);
    const CharSet dot = CharSet().Add('.');
    const CharSet tones = CharSet().Add(kMaiEk, kMaiChattawa);
    const CharSet all_consonants = CharSet().Add(kFirstConsonant, kLastConsonant);

    // Start: the empty word is accepted; a word begins with a number or a
    // cluster start.
    b.Add(start_, nul, accept_);
    AddNumberEntries(&b, start_, none);
    AddClusterStarts(&b, start_, none);

    // Complete cluster (the obsolete letters and a full stop after a cluster):
    // only another cluster, a number or the end may follow; a second full stop
    // ends this one-character cluster and returns to the start.
    b.Add(done_, nul, accept_, emit);
    b.Add(done_, dot, start_, emit);
    AddNumberEntries(&b, done_, emit);
    AddClusterStarts(&b, done_, emit);

    // Every state inside a cluster may end it before what follows.
    const std::vector<std::uint16_t> in_cluster = InClusterStates();
    for (std::uint16_t state : in_cluster) AddClusterEnd(&b, state);

    // A consonant and what attaches to it.
    for (std::uint32_t c = kFirstConsonant; c <= kLastConsonant; ++c) {
      if (c == kKhoKhon || c == kLuVowel) continue;
      const std::uint16_t s = consonant_[c - kFirstConsonant];
      b.Add(s, CharSet().Add(kMaiHanAkat), han_);
      b.Add(s, CharSet().Add(kSaraI, kSaraUee), above_);
      b.Add(s, CharSet().Add(kSaraU, kSaraUu), below_);
      b.Add(s, tones, tone_);
      b.Add(s,
            CharSet().Add(kMaitaikhu).Add(kSaraA).Add(kSaraAm).Add(kLakkhangyao).Add(kThanthakhat),
            closed_);
      b.Add(s, CharSet().Add(kSaraAa), aa_);
      b.Add(s, CharSet().Add(kNikhahit), nikhahit_);
    }
    b.Add(han_, tones, closed_);
    b.Add(above_, tones, closed_);
    b.Add(above_, CharSet().Add(kThanthakhat), closed_);
    b.Add(below_, tones, closed_);
    b.Add(below_, CharSet().Add(kThanthakhat), closed_);
    b.Add(tone_, CharSet().Add(kSaraAa), aa_);
    b.Add(tone_, CharSet().Add(kSaraA).Add(kSaraAm), closed_);
    b.Add(aa_, CharSet().Add(kSaraA), closed_);
    b.Add(nikhahit_, CharSet().Add(kSaraAa), closed_);

    // A leading vowel takes the next consonant.
    b.Add(Leading(kSaraE), all_consonants, e_consonant_);
    b.Add(Leading(kSaraAe), all_consonants, ae_consonant_);
    b.Add(Leading(kSaraO), all_consonants, o_consonant_);
    b.Add(Leading(kSaraAiMaimuan), all_consonants, ai_consonant_);
    b.Add(Leading(kSaraAiMaimalai), all_consonants, ai_consonant_);

    // SARA E patterns: e-C-tone-aa-a, e-C-i, e-C-ii-yo-a, e-C-uee-o-a,
    // e-C-maitaikhu-C.
    b.Add(e_consonant_, tones, e_tone_);
    b.Add(e_consonant_, CharSet().Add(kSaraAa), e_aa_);
    b.Add(e_consonant_, CharSet().Add(kSaraA), closed_);
    b.Add(e_consonant_, CharSet().Add(kMaitaikhu), e_maitaikhu_);
    b.Add(e_consonant_, CharSet().Add(kSaraI), above_);
    b.Add(e_consonant_, CharSet().Add(kSaraIi), e_ii_);
    b.Add(e_consonant_, CharSet().Add(kSaraUee), e_uee_);
    b.Add(e_tone_, CharSet().Add(kSaraAa), e_aa_);
    b.Add(e_tone_, CharSet().Add(kSaraA), closed_);
    b.Add(e_aa_, CharSet().Add(kSaraA), closed_);
    b.Add(e_maitaikhu_, all_consonants, closed_);
    b.Add(e_ii_, tones, e_ii_tone_);
    b.Add(e_ii_, CharSet().Add(kYoYak), e_ii_yo_);
    b.Add(e_ii_tone_, CharSet().Add(kYoYak), e_ii_yo_);
    b.Add(e_ii_yo_, CharSet().Add(kSaraA), closed_);
    b.Add(e_uee_, tones, e_uee_tone_);
    b.Add(e_uee_, CharSet().Add(kOAng), e_uee_o_);
    b.Add(e_uee_tone_, CharSet().Add(kOAng), e_uee_o_);
    b.Add(e_uee_o_, CharSet().Add(kSaraA), closed_);

    // SARA AE and SARA O patterns: -C-tone-a, and ae-C-maitaikhu-C.
    b.Add(ae_consonant_, tones, ae_tone_);
    b.Add(ae_consonant_, CharSet().Add(kSaraA), closed_);
    b.Add(ae_consonant_, CharSet().Add(kMaitaikhu), e_maitaikhu_);
    b.Add(o_consonant_, tones, ae_tone_);
    b.Add(o_consonant_, CharSet().Add(kSaraA), closed_);
    b.Add(ae_tone_, CharSet().Add(kSaraA), closed_);
    // SARA AI MAIMUAN and MAIMALAI: -C-tone.
    b.Add(ai_consonant_, tones, closed_);

    AddNumbers(&b, ascii_, '0', '1', '9');
    AddNumbers(&b, thai_, kThaiDigitZero, kThaiDigitZero + 1, kThaiDigitNine);
    return b.Build();
  }

 private:
  std::uint16_t Allocate() { return ++last_; }
  std::uint16_t Leading(std::uint32_t vowel) const { return leading_[vowel - kSaraE]; }
  NumberStates AllocateNumber() {
    NumberStates n{};
    n.zero = Allocate();
    n.digits = Allocate();
    n.digits_zero = Allocate();
    n.group0 = Allocate();
    n.group1 = Allocate();
    n.group2 = Allocate();
    n.group3 = Allocate();
    n.hyphen = Allocate();
    n.hyphen_digits = Allocate();
    n.point = Allocate();
    n.point_digits = Allocate();
    return n;
  }

  std::vector<std::uint16_t> InClusterStates() const {
    std::vector<std::uint16_t> states{
        closed_,    e_consonant_, ae_consonant_, o_consonant_, ai_consonant_, han_,    above_,
        below_,     tone_,        aa_,           nikhahit_,    e_tone_,       e_aa_,   e_ii_,
        e_ii_tone_, e_ii_yo_,     e_uee_,        e_uee_tone_,  e_uee_o_,      ae_tone_};
    for (std::uint32_t c = kFirstConsonant; c <= kLastConsonant; ++c) {
      if (c != kKhoKhon && c != kLuVowel) states.push_back(consonant_[c - kFirstConsonant]);
    }
    return states;
  }

  // Each cluster start leads to its own state.
  void AddClusterStarts(SyntaxAutomatonBuilder* b, std::uint16_t from,
                        const std::vector<std::int8_t>& actions) const {
    for (std::uint32_t c = kFirstConsonant; c <= kLastConsonant; ++c) {
      b->Add(from, CharSet().Add(c), consonant_[c - kFirstConsonant], actions);
    }
    for (std::uint32_t v = kSaraE; v <= kSaraAiMaimalai; ++v) {
      b->Add(from, CharSet().Add(v), Leading(v), actions);
    }
  }

  void AddNumberEntries(SyntaxAutomatonBuilder* b, std::uint16_t from,
                        const std::vector<std::int8_t>& actions) const {
    b->Add(from, CharSet().Add('0'), ascii_.zero, actions);
    b->Add(from, CharSet().Add('1', '9'), ascii_.digits, actions);
    b->Add(from, CharSet().Add(kThaiDigitZero), thai_.zero, actions);
    b->Add(from, CharSet().Add(kThaiDigitZero + 1, kThaiDigitNine), thai_.digits, actions);
  }

  // The end of a cluster: the end of the word, a full stop, MAIYAMOK or
  // PAIYANNOI (each a one-character cluster), a number or the next cluster.
  void AddClusterEnd(SyntaxAutomatonBuilder* b, std::uint16_t from) const {
    const std::vector<std::int8_t> emit{kActionEmit};
    b->Add(from, CharSet().Add(0u), accept_, emit);
    b->Add(from, CharSet().Add('.').Add(kMaiyamok).Add(kPaiyannoi), done_, emit);
    AddNumberEntries(b, from, emit);
    AddClusterStarts(b, from, emit);
  }

  void AddNumbers(SyntaxAutomatonBuilder* b, const NumberStates& n, std::uint32_t zero,
                  std::uint32_t one, std::uint32_t nine) const {
    const std::vector<std::int8_t> number{kActionClusterNumber};
    const CharSet nul = CharSet().Add(0u);
    const CharSet digit = CharSet().Add(zero, nine);
    const CharSet hyphen = CharSet().Add('-');
    const CharSet point = CharSet().Add('.');
    auto end_with_cluster = [&](std::uint16_t from) { AddClusterStarts(b, from, number); };

    b->Add(n.zero, digit, n.zero);
    b->Add(n.zero, hyphen, n.hyphen);
    b->Add(n.zero, point, n.point);
    b->Add(n.zero, nul, accept_, number);

    b->Add(n.digits, CharSet().Add(one, nine), n.digits);
    b->Add(n.digits, CharSet().Add(zero), n.digits_zero);
    b->Add(n.digits, CharSet().Add(','), n.group0);
    b->Add(n.digits, hyphen, n.hyphen);
    b->Add(n.digits, point, n.point);
    b->Add(n.digits, nul, accept_, number);
    end_with_cluster(n.digits);

    b->Add(n.digits_zero, digit, n.digits_zero);
    b->Add(n.digits_zero, hyphen, n.hyphen);
    b->Add(n.digits_zero, point, n.point);
    b->Add(n.digits_zero, nul, accept_, number);
    end_with_cluster(n.digits_zero);

    b->Add(n.group0, digit, n.group1);
    b->Add(n.group0, nul, accept_, number);
    b->Add(n.group1, digit, n.group2);
    b->Add(n.group1, nul, accept_, number);
    b->Add(n.group2, digit, n.group3);
    b->Add(n.group2, nul, accept_, number);
    // A complete group of three digits may end the number or go on to a
    // fraction, as well as to a further group.
    b->Add(n.group3, CharSet().Add(','), n.group0);
    b->Add(n.group3, point, n.point);
    b->Add(n.group3, nul, accept_, number);
    end_with_cluster(n.group3);

    b->Add(n.hyphen, digit, n.hyphen_digits);
    b->Add(n.hyphen, nul, accept_, number);
    b->Add(n.hyphen_digits, digit, n.hyphen_digits);
    b->Add(n.hyphen_digits, hyphen, n.hyphen);
    b->Add(n.hyphen_digits, nul, accept_, number);
    end_with_cluster(n.hyphen_digits);

    b->Add(n.point, digit, n.point_digits);
    b->Add(n.point, nul, accept_, number);
    end_with_cluster(n.point);
    b->Add(n.point_digits, digit, n.point_digits);
    b->Add(n.point_digits, nul, accept_, number);
    end_with_cluster(n.point_digits);
  }

  std::uint16_t last_ = 1;
  std::uint16_t start_ = 1;
  std::uint16_t done_ = 0;
  std::uint16_t closed_ = 0;
  std::uint16_t consonant_[kLastConsonant - kFirstConsonant + 1] = {};
  std::uint16_t leading_[kSaraAiMaimalai - kSaraE + 1] = {};
  std::uint16_t e_consonant_ = 0, ae_consonant_ = 0, o_consonant_ = 0, ai_consonant_ = 0;
  std::uint16_t han_ = 0, above_ = 0, below_ = 0, tone_ = 0, aa_ = 0, nikhahit_ = 0;
  std::uint16_t e_tone_ = 0, e_aa_ = 0, e_maitaikhu_ = 0, e_ii_ = 0, e_ii_tone_ = 0, e_ii_yo_ = 0;
  std::uint16_t e_uee_ = 0, e_uee_tone_ = 0, e_uee_o_ = 0, ae_tone_ = 0;
  NumberStates ascii_{};
  NumberStates thai_{};
  std::uint16_t accept_ = 0;
};

}  // namespace

const SyntaxAutomaton& ThaiClusterAutomaton() {
  static const SyntaxAutomaton kAutomaton = ThaiGrammar().Build();
  return kAutomaton;
}

}  // namespace hwr
}  // namespace varnel
