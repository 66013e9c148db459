// The token sources: where the walk's tokens come from.  A token source
// gives the walk, as members:
//
//   const byte* next(const byte* after)
//       the first byte of the next token; `after` is where the last one
//       ended.  At the end of the input (or on a fault) a byte that no
//       state of the grammar takes, so the walk has no test of its own for
//       running out.
//   const byte* string_end(const byte* open)
//       one past the closing quote of the string opening at `open`, or
//       nullptr when the string is not valid
//   bool scalar_may_end_at(const byte* p)
//       whether a number or literal may end at `p`
//   bool rest_is_ws(const byte* after)
//       whether nothing but whitespace follows `after`
//
// scanned_tokens finds each token as the walk asks for it, with a path's
// block_scanner; listed_tokens reads the first stage's list, made with a
// path's block_classifier.  Both live in the walk's frame with no address
// taken, so what they keep stays in registers.
#pragma once

#include "json/first_stage.h"
#include "json/scalar_scans.h"

namespace {  // NOLINT(cert-dcl59-cpp)

template <class T>
concept token_source = requires(T& t, const byte* p) {
    { t.next(p) } -> std::same_as<const byte*>;
    { t.string_end(p) } -> std::same_as<const byte*>;
    { t.scalar_may_end_at(p) } -> std::same_as<bool>;
    { t.rest_is_ws(p) } -> std::same_as<bool>;
};

// The byte that next() gives at the end.
inline constexpr byte no_token = 0;

template <block_scanner S>
class scanned_tokens {
public:
    explicit scanned_tokens(const byte* end) : end_(end) {}

    [[gnu::always_inline]] const byte* next(const byte* after) const
    {
        const byte* p = skip_ws_run<S>(after, end_);
        return p == end_ ? &no_token : p;
    }

    [[gnu::always_inline]] const byte* string_end(const byte* open) const
    {
        return scan_string<S>(open, end_);
    }

    // What follows a scalar is looked at as the next token.
    static bool scalar_may_end_at(const byte*) { return true; }

    [[gnu::always_inline]] bool rest_is_ws(const byte* after) const
    {
        return skip_ws_run<S>(after, end_) == end_;
    }

private:
    const byte* end_;
};

template <block_classifier C>
class listed_tokens {
public:
    listed_tokens(token_lister<C>& lister, const byte* end) : lister_(lister), end_(end) {}

    [[gnu::always_inline]] const byte* next(const byte*)
    {
        if (span_.at == span_.stop) [[unlikely]] {
            span_ = lister_.next_window();
            if (span_.at == span_.stop)
                return &no_token;
        }
        return span_.base + *span_.at++;
    }

    // The closing quote is not listed (first_stage.h): it is the last byte
    // that is not whitespace before the next token, which stays unread, or
    // before the end when no token follows.  Between them there is only
    // whitespace, so the first quote back from there is it, and the
    // opening quote stops the search in any case.  A string left open, or
    // any fault of the first stage, lists no further token and leaves the
    // lister unclean.
    [[gnu::always_inline]] const byte* string_end(const byte*)
    {
        const byte* t;
        if (span_.at != span_.stop) [[likely]] {
            t = span_.base + *span_.at;
        } else {
            span_ = lister_.next_window();
            if (span_.at != span_.stop)
                t = span_.base + *span_.at;
            else if (lister_.clean())
                t = end_;
            else
                return nullptr;
        }
        while (t[-1] != '"')
            --t;
        return t;
    }

    [[gnu::always_inline]] bool scalar_may_end_at(const byte* p) const
    {
        return may_follow_scalar(p, end_);
    }

    // No token after it, so what follows is whitespace.
    [[gnu::always_inline]] bool rest_is_ws(const byte*)
    {
        return next(nullptr) == &no_token && lister_.clean();
    }

private:
    token_lister<C>& lister_;
    const byte* end_;
    token_span span_{nullptr, nullptr, nullptr};
};

}  // namespace
