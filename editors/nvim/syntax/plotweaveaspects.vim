" Syntax of plotweave aspect files: one declaration a line, an aspect name, a
" colon and its default value. There are no comments and no operators: a
" number sign, a later colon, a semicolon or a greater-than sign is a character
" that names may not hold, marked as an error like the other ASCII ones.
if exists('b:current_syntax')
  finish
endif

syntax match plotweaveaspectsBadChar /[\x01-\x1f\x7f!-,.\/:-@[-^`{-~]/ contained
syntax match plotweaveaspectsName /^\s*\zs[^:[:space:]]\%([^:]\{-}[^:[:space:]]\)\=\ze\s*:/ contains=plotweaveaspectsBadChar
syntax region plotweaveaspectsDefault matchgroup=plotweaveaspectsColon start=/:/ end=/$/ oneline contains=plotweaveaspectsBadChar

highlight default link plotweaveaspectsBadChar Error
highlight default link plotweaveaspectsName Identifier
highlight default link plotweaveaspectsColon Delimiter
highlight default link plotweaveaspectsDefault Constant

let b:current_syntax = 'plotweaveaspects'
