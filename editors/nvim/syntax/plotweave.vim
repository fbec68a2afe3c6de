" Syntax of plotweave definition files (.pvd).
" A line whose first character is a number sign is a header, whatever follows;
" on every other line a number sign starts a comment. The lines before the
" first header of a single-file story declare aspects, but a file alone does
" not tell whether it is a whole story, so they are highlighted as expressions.
" Names may hold letters and digits of any script, space, hyphen-minus and low
" line: the ASCII characters they may not hold are marked as errors here (the
" language server reports the others).
if exists('b:current_syntax')
  finish
endif

" Defined first: where two items match at one place, the later one wins.
syntax match plotweaveBadChar /[\x01-\x1f\x7f!-,.\/:-@[-^`{-~]/ contained

syntax match plotweaveComment /\%>1c#.*$/

" An aspect name: from the start of a condition up to its first colon.
syntax match plotweaveAspect /\%(^\|[&|(]\)\@1<=\s*\zs[^:&|()#[:space:]]\%([^:&|()#]\{-}[^:&|()#[:space:]]\)\=\ze\s*:/ contains=plotweaveBadChar
" The values: from that colon up to an operator, a bracket or a comment.
syntax region plotweaveValues matchgroup=plotweaveColon start=/:/ end=/[&|()#]\@=\|$/ oneline keepend contains=plotweaveBadChar,plotweaveSemicolon,plotweaveChange,plotweaveBadChange
syntax match plotweaveSemicolon /;/ contained
syntax match plotweaveChange />/ contained
" Only the first greater-than sign of a value is a change; later ones belong to
" the name it changes to.
syntax match plotweaveBadChange /\%(>[^;:]*\)\@<=>/ contained

syntax match plotweaveAnd /&/
syntax match plotweaveOr /|/
syntax match plotweaveParen /[()]/

" Headers last, so that they win at the start of a line; the level is the
" number of number signs.
syntax match plotweaveHeaderMarks /^#\+\s*/ contained
syntax match plotweaveHeader1 /^#\%(#\)\@!.*$/ contains=plotweaveHeaderMarks,plotweaveBadChar
syntax match plotweaveHeader2 /^##\%(#\)\@!.*$/ contains=plotweaveHeaderMarks,plotweaveBadChar
syntax match plotweaveHeader3 /^###\%(#\)\@!.*$/ contains=plotweaveHeaderMarks,plotweaveBadChar
syntax match plotweaveHeader4 /^####\%(#\)\@!.*$/ contains=plotweaveHeaderMarks,plotweaveBadChar
syntax match plotweaveHeader5 /^#####\%(#\)\@!.*$/ contains=plotweaveHeaderMarks,plotweaveBadChar
syntax match plotweaveHeader6 /^######\%(#\)\@!.*$/ contains=plotweaveHeaderMarks,plotweaveBadChar
syntax match plotweaveHeaderDeeper /^#\{7,}.*$/ contains=plotweaveHeaderMarks,plotweaveBadChar

highlight default link plotweaveBadChar Error
highlight default link plotweaveBadChange Error
highlight default link plotweaveComment Comment
highlight default link plotweaveAspect Identifier
highlight default link plotweaveColon Delimiter
highlight default link plotweaveValues Constant
highlight default link plotweaveSemicolon Delimiter
highlight default link plotweaveChange Operator
highlight default link plotweaveAnd Operator
highlight default link plotweaveOr Operator
highlight default link plotweaveParen Delimiter
highlight default link plotweaveHeaderMarks Delimiter
highlight default link plotweaveHeader1 Title
highlight default link plotweaveHeader2 Title
highlight default link plotweaveHeader3 Title
highlight default link plotweaveHeader4 Title
highlight default link plotweaveHeader5 Title
highlight default link plotweaveHeader6 Title
highlight default link plotweaveHeaderDeeper Title

let b:current_syntax = 'plotweave'
